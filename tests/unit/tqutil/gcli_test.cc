// The supplicant client against a fake supplicant socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal.hpp"
#include "test_root.hpp"
#include "tqutil.h"

namespace {

// A supplicant's control socket that answers like the real one: "OK" to ATTACH and DETACH,
// an event pushed to attached clients before each STATUS reply, a canned STATUS.
class FakeSupplicant {
  public:
    FakeSupplicant(const TestRoot &root, const std::string &ifname,
                   std::string attach_reply = "OK\n", bool silent = false)
        : attach_reply_(std::move(attach_reply)), silent_(silent) {
        auto path = root.at("/var/run/wpa_supplicant/" + ifname);
        std::filesystem::create_directories(path.parent_path());
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "cannot bind " << path;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSupplicant() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }

    static constexpr const char *kStatus =
        "bssid=20:76:93:3a:bc:01\nfreq=2437\nssid=Upstream Net\nid=0\nmode=station\n"
        "pairwise_cipher=CCMP\ngroup_cipher=CCMP\nkey_mgmt=WPA2-PSK\nwpa_state=COMPLETED\n"
        "ip_address=192.168.1.23\naddress=20:76:93:3a:bc:02\n";

  private:
    void serve() {
        char buf[4096];
        while (!stop_) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0) continue;
            sockaddr_un from{};
            socklen_t len = sizeof from;
            ssize_t n =
                ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0) continue;
            std::string request(buf, static_cast<size_t>(n));
            {
                std::lock_guard<std::mutex> hold(lock_);
                requests_.push_back(request);
            }
            if (silent_) continue;
            auto reply = [&](const std::string &text) {
                ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr *>(&from),
                         len);
            };
            if (request == "ATTACH") {
                reply(attach_reply_);
            } else if (request == "DETACH") {
                reply("OK\n");
            } else if (request == "STATUS" || request == "status") {
                reply("<3>CTRL-EVENT-SCAN-STARTED ");
                reply(kStatus);
            } else {
                reply("UNKNOWN COMMAND\n");
            }
        }
    }

    int fd_ = -1;
    std::string attach_reply_;
    bool silent_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

bool has_client_sockets(const TestRoot &root) {
    if (!std::filesystem::exists(root.at("/tmp"))) return false;
    for (const auto &entry : std::filesystem::directory_iterator(root.at("/tmp")))
        if (entry.path().filename().string().rfind("gcli_", 0) == 0) return true;
    return false;
}

}  // namespace

TEST(Supplicant, StatusRequestGetsTheReplyAndSkipsPushedEvents) {
    TestRoot root;
    std::filesystem::create_directories(root.at("/tmp"));
    FakeSupplicant supplicant(root, "wlan-sta");

    ASSERT_EQ(gcli_init_n_attach(), 0);
    const char *words[] = {"status"};
    char reply[1200];
    int n = gcli_send_requst(1, words, reply, sizeof reply);
    EXPECT_EQ(n, static_cast<int>(std::strlen(FakeSupplicant::kStatus)));
    EXPECT_STREQ(reply, FakeSupplicant::kStatus);

    const char *set[] = {"SET_NETWORK", "0", "ssid", "\"x y\""};
    EXPECT_EQ(gcli_send_requst(4, set, reply, sizeof reply), 16);
    EXPECT_STREQ(reply, "UNKNOWN COMMAND\n");

    // A short buffer gets a cut, terminated reply and its length.
    char small[8];
    EXPECT_EQ(gcli_send_requst(1, words, small, sizeof small), 7);
    EXPECT_STREQ(small, "bssid=2");

    gcli_free();
    EXPECT_FALSE(has_client_sockets(root)) << "the client socket is removed";
    EXPECT_EQ(gcli_send_requst(1, words, reply, sizeof reply), -1) << "closed";
    for (int i = 0; i < 100 && supplicant.requests().size() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(supplicant.requests(),
              (std::vector<std::string>{"ATTACH", "status", "SET_NETWORK 0 ssid \"x y\"", "status",
                                        "DETACH"}));
}

TEST(Supplicant, AttachFailsWithoutASupplicantOrWhenItRefuses) {
    {
        TestRoot root;
        std::filesystem::create_directories(root.at("/tmp"));
        EXPECT_EQ(gcli_init_n_attach(), -1);
        EXPECT_FALSE(has_client_sockets(root));
    }
    {
        TestRoot root;
        std::filesystem::create_directories(root.at("/tmp"));
        FakeSupplicant supplicant(root, "wlan-sta", "FAIL\n");
        EXPECT_EQ(gcli_init_n_attach(), -1);
        EXPECT_FALSE(has_client_sockets(root));
    }
    {
        TestRoot root;
        std::filesystem::create_directories(root.at("/tmp"));
        FakeSupplicant supplicant(root, "wlan-sta", "", true);
        tq::set_gcli_timeout_ms(200);
        EXPECT_EQ(gcli_init_n_attach(), -1) << "no answer within the time-out";
        tq::set_gcli_timeout_ms(3000);
    }
    const char *words[] = {"status"};
    char reply[16];
    EXPECT_EQ(gcli_send_requst(1, words, reply, sizeof reply), -1) << "never attached";
    EXPECT_EQ(gcli_send_requst(0, words, reply, sizeof reply), -1);
}

TEST(Supplicant, StationInterfaceComesFromTheWirelessConfiguration) {
    TestRoot root;
    std::filesystem::create_directories(root.at("/tmp"));
    root.write("/etc/config/wireless",
               "config wifi-iface 'sta'\n\toption mode 'sta'\n\toption ifname 'wlan1-sta'\n");
    FakeSupplicant supplicant(root, "wlan1-sta");
    EXPECT_EQ(gcli_init_n_attach(), 0);
    gcli_free();
}

TEST(Supplicant, AStationNameThatWouldLeaveTheDirectoryIsRefused) {
    TestRoot root;
    std::filesystem::create_directories(root.at("/tmp"));
    root.write("/etc/config/wireless",
               "config wifi-iface 'sta'\n\toption ifname '../../tmp/evil'\n");
    FakeSupplicant elsewhere(root, "../../tmp/evil");
    EXPECT_EQ(gcli_init_n_attach(), -1);
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(Supplicant, EventsPushedDuringARequestWaitForTheirReader) {
    TestRoot root;
    std::filesystem::create_directories(root.at("/tmp"));
    FakeSupplicant supplicant(root, "wlan-sta");
    char event[64];
    EXPECT_EQ(gcli_wait_event(event, sizeof event, 10), -1) << "not attached";

    ASSERT_EQ(gcli_init_n_attach(), 0);
    const char *words[] = {"STATUS"};
    char reply[1200];
    ASSERT_GT(gcli_send_requst(1, words, reply, sizeof reply), 0);
    EXPECT_STREQ(reply, FakeSupplicant::kStatus) << "the event is not the reply";
    EXPECT_EQ(gcli_wait_event(event, sizeof event, 10), 27);
    EXPECT_STREQ(event, "<3>CTRL-EVENT-SCAN-STARTED ");
    EXPECT_EQ(gcli_wait_event(event, sizeof event, 50), 0) << "nothing more within the time";
    EXPECT_STREQ(event, "");
    gcli_free();
    EXPECT_EQ(gcli_wait_event(event, sizeof event, 10), -1);
}
