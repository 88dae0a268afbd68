// Client of the station supplicant's control interface: a Unix datagram socket named after
// the station interface in /var/run/wpa_supplicant/. We bind a socket of our own in /tmp so
// that the supplicant can answer, and attach to it.
//
// Each thread has its own connection: concurrent requests of different workers cannot close
// or read each other's.
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "internal.hpp"
#include "tqedge.hpp"
#include "tqpath.hpp"
#include "tqstation.hpp"
#include "tquci.hpp"
#include "tqutil.h"

namespace {

constexpr size_t kReplyLimit = 16384;

std::atomic<int> g_timeout_ms{3000};
std::atomic<unsigned> g_serial{0};

class Connection {
  public:
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() { close(); }

    bool open(const std::string &server);
    void close();
    bool is_open() const { return static_cast<bool>(fd_); }
    // The reply to request (events the supplicant pushes meanwhile are skipped), or nothing.
    std::optional<std::string> request(const std::string &text);
    // The next event the supplicant pushed (kept from earlier requests, else awaited for up
    // to timeout_ms), or nothing.
    std::optional<std::string> event(int timeout_ms);

  private:
    void keep_event(std::string text) {
        if (events_.size() >= kEventLimit) events_.erase(events_.begin());
        events_.push_back(std::move(text));
    }

    static constexpr size_t kEventLimit = 32;
    tq::UniqueFd fd_;
    std::string local_;
    std::vector<std::string> events_;  // at most 32: less code than a deque
};

thread_local Connection t_connection;

bool make_address(const std::string &path, sockaddr_un &addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    path.copy(addr.sun_path, path.size());
    return true;
}

// Station interface: "wireless.sta.ifname", else the driver's usual name.
std::string station_interface() {
    return tq::station_ifname(tq::Uci());
}

bool Connection::open(const std::string &server) {
    close();
    sockaddr_un local_addr, server_addr;
    std::string local = tq_root_path("/tmp/gcli_") + std::to_string(getpid()) + "_" +
                        std::to_string(g_serial.fetch_add(1));
    if (!make_address(local, local_addr) || !make_address(server, server_addr)) return false;
    tq::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    ::unlink(local.c_str());  // left by an earlier process of the same number
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&local_addr), sizeof local_addr) != 0)
        return false;
    local_ = std::move(local);
    fd_ = std::move(fd);
    if (::connect(fd_.get(), reinterpret_cast<sockaddr *>(&server_addr), sizeof server_addr) != 0) {
        close();
        return false;
    }
    return true;
}

void Connection::close() {
    if (fd_) {
        // Tell the supplicant to stop sending us events; its answer is not awaited.
        static const char detach[] = "DETACH";
        (void)::send(fd_.get(), detach, sizeof detach - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    fd_.reset();
    if (!local_.empty()) ::unlink(local_.c_str());
    local_.clear();
    events_.clear();
}

std::optional<std::string> Connection::request(const std::string &text) {
    if (!fd_) return std::nullopt;
    ssize_t sent;
    do {
        sent = ::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(text.size())) return std::nullopt;

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(g_timeout_ms.load());
    std::vector<char> buf(kReplyLimit);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{fd_.get(), POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        if (n > 0 && buf[0] == '<') {  // an event of an attached client, not our reply
            keep_event(std::string(buf.data(), static_cast<size_t>(n)));
            continue;
        }
        return std::string(buf.data(), static_cast<size_t>(n));
    }
}

std::optional<std::string> Connection::event(int timeout_ms) {
    if (!events_.empty()) {
        std::string text = std::move(events_.front());
        events_.erase(events_.begin());
        return text;
    }
    if (!fd_) return std::nullopt;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    std::vector<char> buf(kReplyLimit);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        pollfd pfd{fd_.get(), POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return std::nullopt;
        if (buf[0] == '<') return std::string(buf.data(), static_cast<size_t>(n));
        // a late reply to an earlier request: not an event
    }
}

}  // namespace

namespace tq {
void set_gcli_timeout_ms(int ms) {
    g_timeout_ms.store(ms);
}
}  // namespace tq

extern "C" int gcli_init_n_attach(void) {
    return tq::edge_hold(
        [] {
            std::string station = station_interface();
            if (!str_check_ifname_format(station.c_str())) return -1;
            if (!t_connection.open(tq_root_path("/var/run/wpa_supplicant/") + station)) return -1;
            auto reply = t_connection.request("ATTACH");
            if (!reply || reply->compare(0, 2, "OK") != 0) {
                t_connection.close();
                return -1;
            }
            return 0;
        },
        [] {
            t_connection.close();
            return -1;
        });
}

extern "C" int gcli_send_requst(int argc, const char *argv[], char *reply, size_t reply_size) {
    if (argc <= 0 || !argv || !reply || reply_size == 0) return -1;
    reply[0] = '\0';
    return tq::edge_hold(
        [&] {
            std::string text;
            for (int i = 0; i < argc; ++i) {
                if (!argv[i]) return -1;
                if (i) text += ' ';
                text += argv[i];
            }
            auto answer = t_connection.request(text);
            if (!answer) return -1;
            tq::copy_cut(*answer, reply, reply_size);
            return static_cast<int>(std::min(answer->size(), reply_size - 1));
        },
        -1);
}

extern "C" int gcli_wait_event(char *event, size_t event_size, int timeout_ms) {
    if (!event || event_size == 0) return -1;
    event[0] = '\0';
    tq::CancelGuard no_cancel;
    try {
        auto text = t_connection.event(timeout_ms);
        if (!text) return t_connection.is_open() ? 0 : -1;
        tq::copy_cut(*text, event, event_size);
        return static_cast<int>(std::min(text->size(), event_size - 1));
    } catch (...) {
        return -1;
    }
}

extern "C" void gcli_free(void) {
    tq::CancelGuard no_cancel;
    t_connection.close();
}
