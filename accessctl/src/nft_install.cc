// The nftables installer (fw4). The access rules live in three chains of fw4's own table,
// "inet fw4": tq_firewall_input, tq_firewall_forward and tq_firewall_output, which fw4's input,
// forward and output chains jump to before their own rules. A verdict there is then fw4's
// chain's verdict: an accept is final, as at the top of an iptables chain, which an accept in
// a base chain of another table would not be.
//
// A load replaces the three chains' rules and inserts a missing jump, in one transaction. It
// then keeps each chain's rules in /var/run/tq_firewall/<chain>/rules.nft; the package's files
// in /usr/share/nftables.d (chain-pre: the jumps; table-post: the chains, including these
// files) make fw4's reload and restart, which replace the table, bring them back.
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <nftables/libnftables.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer.hpp"
#include "nft_rule.hpp"
#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqpath.hpp"

namespace accessctl {

namespace {

constexpr std::array<Chain, 3> kChains = {Chain::input, Chain::forward, Chain::output};

std::size_t index_of(Chain chain) {
    for (std::size_t i = 0; i < kChains.size(); ++i)
        if (kChains[i] == chain) return i;
    return 0;
}

const char *rules_chain(Chain chain) {
    return chain_names(chain).rules;
}
const char *base_chain(Chain chain) {
    return chain_names(chain).fw4;
}

using Rules = std::array<std::vector<std::string>, kChains.size()>;

void free_ctx(nft_ctx *ctx) noexcept {
    nft_ctx_free(ctx);
}

// One libnftables context whose output and errors are kept, not printed. None where netlink
// is refused: libnftables would end the process at its first command.
class Nft {
  public:
    Nft() {
        if (nft_netlink_error() != 0) return;
        ctx_.reset(nft_ctx_new(NFT_CTX_DEFAULT));
        if (!ctx_) return;
        nft_ctx_buffer_output(ctx_.get());
        nft_ctx_buffer_error(ctx_.get());
    }
    explicit operator bool() const noexcept { return static_cast<bool>(ctx_); }

    // Runs the commands; false when nftables refused them (error() and error_number() say
    // why). output() holds what a listing printed. A batch is read as a file: nftables then
    // names the line of a refused statement, which for a buffer it gets wrong.
    bool run(const std::string &commands) {
        tq::UniqueFd file(memfd_create("tq_firewall", MFD_CLOEXEC));
        const bool as_file = file && tq::write_all(file.get(), commands.data(), commands.size());
        errno = 0;
        const int rc =
            as_file ? nft_run_cmd_from_filename(
                          ctx_.get(), ("/proc/self/fd/" + std::to_string(file.get())).c_str())
                    : nft_run_cmd_from_buffer(ctx_.get(), commands.c_str());
        error_number_ = errno;
        output_ = nft_ctx_get_output_buffer(ctx_.get());
        error_ = nft_ctx_get_error_buffer(ctx_.get());
        return rc == 0;
    }
    const std::string &output() const noexcept { return output_; }
    const std::string &raw_error() const noexcept { return error_; }

    // The first error in one line: nftables' message, then the statement it concerns.
    std::string error() const {
        std::string_view rest(error_);
        auto next_line = [&rest] {
            std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            return line;
        };
        // "<file>:<line>:<columns>: Error: <message>"
        std::string_view message = next_line();
        if (std::size_t at = message.find("Error: "); at != std::string_view::npos)
            message.remove_prefix(at + 7);
        std::string_view statement = next_line();
        while (!statement.empty() && (statement.front() == ' ' || statement.front() == '\t'))
            statement.remove_prefix(1);
        std::string out(message);
        if (!statement.empty()) {
            out += ": ";
            out += statement;
        }
        return out.empty() ? "refused" : out;
    }
    // A refusal by the kernel leaves its error number; one nftables gave itself (a parse
    // error) leaves whatever the last call did.
    int error_number() const noexcept {
        return (error_number_ == 0 || error_number_ == EAGAIN) ? EINVAL : error_number_;
    }

  private:
    tq::Owner<nft_ctx *, free_ctx> ctx_;
    std::string output_;
    std::string error_;
    int error_number_ = 0;
};

// Why a load or a rule did not get into the table: printed as "Error <stage>: <why>" before
// the process ends with the error number.
struct Failure {
    const char *stage;
    std::string why;
    int error_number;
};

// The process ends here on purpose, as the libiptc installer's does: callers rely on the
// status carrying the error number.
[[noreturn]] void fail(const Failure &f) {
    std::printf("Error %s: %s\n", f.stage, f.why.c_str());
    std::exit(f.error_number);
}

bool table_loaded(Nft &nft) {
    if (!nft || !nft.run("list tables inet")) return false;
    std::string_view out(nft.output());
    for (std::size_t pos = 0; pos < out.size();) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string_view::npos) end = out.size();
        if (out.substr(pos, end - pos) == "table inet fw4") return true;
        pos = end + 1;
    }
    return false;
}

std::optional<Failure> check_table(Nft &nft) {
    if (const int err = nft_netlink_error())
        return Failure{"initializing", std::string("netlink: ") + std::strerror(err), err};
    if (!nft) return Failure{"initializing", std::strerror(ENOMEM), ENOMEM};
    if (!table_loaded(nft))
        return Failure{"initializing", std::string("table inet fw4: ") + std::strerror(ENOENT),
                       ENOENT};
    return std::nullopt;
}

// Whether fw4's base chain already jumps to the rules chain (fw4 put it there from the
// package's include, or an earlier load did).
std::optional<Failure> find_jump(Nft &nft, Chain chain, bool &found) {
    const std::string base = base_chain(chain);
    if (!nft.run("list chain inet fw4 " + base))
        return Failure{"initializing",
                       "chain inet fw4 " + base + ": " + std::strerror(nft.error_number()),
                       nft.error_number()};
    const std::string jump = std::string("jump ") + rules_chain(chain);
    std::string_view out(nft.output());
    found = false;
    for (std::size_t pos = 0; pos < out.size() && !found;) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string_view::npos) end = out.size();
        std::string_view line = out.substr(pos, end - pos);
        while (!line.empty() && (line.front() == '\t' || line.front() == ' '))
            line.remove_prefix(1);
        found = line == jump;
        pos = end + 1;
    }
    return std::nullopt;
}

using Chains = std::array<bool, kChains.size()>;

// Where each line of a batch came from: a rule's chain and place, or none.
struct BatchLine {
    std::size_t chain;
    std::size_t rule;
};
constexpr std::size_t kNoRule = static_cast<std::size_t>(-1);

// The chains in `which` replaced by their rules (in the order given) and jumped to, in one
// transaction. lines (when given) receives the origin of every line, the first at [0].
std::string batch(const Rules &rules, const Chains &which, const Chains &add_jump,
                  std::vector<BatchLine> *lines = nullptr) {
    std::string out;
    auto line = [&](const std::string &text, std::size_t chain = kNoRule,
                    std::size_t rule = kNoRule) {
        out += text;
        out += '\n';
        if (lines) lines->push_back({chain, rule});
    };
    bool any_rule = false;
    for (std::size_t i = 0; i < kChains.size(); ++i) {
        if (!which[i]) continue;
        const std::string name = rules_chain(kChains[i]);
        line("add chain inet fw4 " + name);
        line("flush chain inet fw4 " + name);
        any_rule = any_rule || !rules[i].empty();
    }
    if (any_rule) {
        line("table inet fw4 {");
        for (std::size_t i = 0; i < kChains.size(); ++i) {
            if (!which[i] || rules[i].empty()) continue;
            line(std::string("\tchain ") + rules_chain(kChains[i]) + " {");
            for (std::size_t r = 0; r < rules[i].size(); ++r) line("\t\t" + rules[i][r], i, r);
            line("\t}");
        }
        line("}");
    }
    for (std::size_t i = 0; i < kChains.size(); ++i) {
        if (!which[i] || !add_jump[i]) continue;
        line(std::string("insert rule inet fw4 ") + base_chain(kChains[i]) + " jump " +
             rules_chain(kChains[i]));
    }
    return out;
}

// The line nftables names in its first error ("<file>:<line>:<columns>: Error: ..."); 0 when
// it names none.
std::size_t error_line(const std::string &error) {
    const std::size_t first = error.find(':');
    if (first == std::string::npos) return 0;
    std::size_t n = 0, at = first + 1;
    for (; at < error.size() && error[at] >= '0' && error[at] <= '9'; ++at)
        n = n * 10 + static_cast<std::size_t>(error[at] - '0');
    return (at < error.size() && error[at] == ':' && at > first + 1) ? n : 0;
}

// The rule of the batch that nftables refused: its chain and place, or nullopt when the
// refusal names no rule.
std::optional<BatchLine> refused_rule(const Nft &nft, const std::vector<BatchLine> &lines) {
    const std::size_t n = error_line(nft.raw_error());
    if (n == 0 || n > lines.size() || lines[n - 1].rule == kNoRule) return std::nullopt;
    return lines[n - 1];
}

std::optional<Failure> apply(Nft &nft, const Rules &rules, const Chains &which,
                             std::vector<BatchLine> *lines = nullptr) {
    if (auto f = check_table(nft)) return f;
    Chains add_jump{};
    for (std::size_t i = 0; i < kChains.size(); ++i) {
        if (!which[i]) continue;
        bool found = false;
        if (auto f = find_jump(nft, kChains[i], found)) return f;
        add_jump[i] = !found;
    }
    if (lines) lines->clear();
    if (!nft.run(batch(rules, which, add_jump, lines)))
        return Failure{"commit", nft.error(), nft.error_number()};
    return std::nullopt;
}

std::string state_path(Chain chain) {
    return tq_root_path(std::string("/var/run/tq_firewall/") + base_chain(chain) + "/rules.nft");
}

std::vector<std::string> read_state(Chain chain) {
    std::vector<std::string> lines;
    const std::optional<std::string> text = tq::read_file(state_path(chain));
    if (!text) return lines;
    std::string_view rest(*text);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty()) lines.emplace_back(line);
    }
    return lines;
}

// What a chain holds now, for fw4 to include the next time it builds its table. Only rules the
// kernel took get here: a file fw4 cannot load would stop fw4 itself.
void save_state(Chain chain, const std::vector<std::string> &lines) {
    const std::string dir = tq_root_path("/var/run/tq_firewall");
    const std::string chain_dir = dir + "/" + base_chain(chain);
    ::mkdir(dir.c_str(), 0755);
    ::mkdir(chain_dir.c_str(), 0755);
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    const std::string path = state_path(chain);
    if (!tq::replace_file(path, text))
        std::printf("Error saving: %s: %s\n", path.c_str(), std::strerror(errno));
}

// Loads and single rules one at a time: two at once could both find a jump missing and both
// insert it, or save over each other's files.
class ChangeLock {
  public:
    ChangeLock() {
        const std::string dir = tq_root_path("/var/run/tq_firewall");
        ::mkdir(dir.c_str(), 0755);
        fd_.reset(::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd_)
            while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
    }

  private:
    tq::UniqueFd fd_;
};

void emit_all(const std::vector<LoadEvent> &events) {
    for (const LoadEvent &event : events) emit(event);
}

}  // namespace

int nft_netlink_error() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    if (fd < 0) return errno ? errno : EPROTONOSUPPORT;
    ::close(fd);
    return 0;
}

int nft_fw4_loaded() {
    Nft nft;
    return table_loaded(nft) ? 1 : 0;
}

// On top of what the last load or rule left, unless it is there already.
int nft_insert(const access_rule &rule) {
    const NftRule r = nft_rule(rule);
    if (r.chain == Chain::none) return -1;
    if (!r.refusal.empty()) fail({"commit", r.refusal, EINVAL});
    const std::size_t i = index_of(r.chain);
    ChangeLock lock;
    Rules rules;
    rules[i] = read_state(r.chain);
    if (std::find(rules[i].begin(), rules[i].end(), r.text) != rules[i].end()) return 0;
    rules[i].insert(rules[i].begin(), r.text);
    Chains which{};
    which[i] = true;
    Nft nft;
    if (auto f = apply(nft, rules, which)) fail(*f);
    save_state(r.chain, rules[i]);
    return 0;
}

namespace {

// The rules of a load by chain, each with the first section that gave it (an identical rule
// of a later section then comes back when the first section is refused).
struct LoadRules {
    Rules rules;
    std::array<std::vector<const std::string *>, kChains.size()> sections;
};

bool is_refused(const std::vector<Refusal> &refused, const std::string &section) {
    for (const Refusal &r : refused)
        if (r.section == section) return true;
    return false;
}

// Within a chain the rules end up as one transaction per rule would leave them on an empty
// chain: each above the ones before it, an identical one installed once. Sections in
// `refused` are left out.
LoadRules collect(const std::vector<LoadEvent> &events, const std::vector<Refusal> &refused) {
    LoadRules out;
    std::set<std::string> seen;
    for (const LoadEvent &event : events) {
        if (event.kind != LoadEvent::Kind::rule || is_refused(refused, event.text)) continue;
        NftRule r = nft_rule(event.rule);
        if (r.chain == Chain::none) continue;
        const std::size_t i = index_of(r.chain);
        if (!seen.insert(std::to_string(i) + r.text).second) continue;
        out.rules[i].push_back(std::move(r.text));
        out.sections[i].push_back(&event.text);
    }
    for (std::size_t i = 0; i < kChains.size(); ++i) {
        std::reverse(out.rules[i].begin(), out.rules[i].end());
        std::reverse(out.sections[i].begin(), out.sections[i].end());
    }
    return out;
}

// The sections with a rule nftables cannot express, before anything reaches it.
std::vector<Refusal> inexpressible(const std::vector<LoadEvent> &events) {
    std::vector<Refusal> refused;
    for (const LoadEvent &event : events) {
        if (event.kind != LoadEvent::Kind::rule) continue;
        const NftRule r = nft_rule(event.rule);
        if (r.refusal.empty()) continue;
        if (!is_refused(refused, event.text)) refused.push_back({event.text, r.refusal, EINVAL});
    }
    return refused;
}

}  // namespace

// Every section nftables takes is installed: one it cannot express is left out before the
// batch; one whose rule the kernel (or nftables) refuses in the batch is found by the line
// named and left out, and the rest go in again in one batch.
void nft_finish(const std::vector<LoadEvent> &events) {
    std::vector<Refusal> refused = inexpressible(events);
    LoadRules load = collect(events, refused);

    bool empty = true;
    for (const auto &chain : load.rules) empty = empty && chain.empty();
    Nft nft;
    // Without a table and nothing to install, there is nothing to clear either.
    if (empty && !table_loaded(nft)) {
        emit_all(events);
        report_refusals(refused);
        return;
    }
    Chains all;
    all.fill(true);
    ChangeLock lock;
    std::optional<Failure> failure;
    std::vector<BatchLine> lines;
    while ((failure = apply(nft, load.rules, all, &lines))) {
        const std::optional<BatchLine> bad = refused_rule(nft, lines);
        if (!bad) break;
        refused.push_back(
            {*load.sections[bad->chain][bad->rule], failure->why, failure->error_number});
        load = collect(events, refused);
    }
    emit_all(events);
    if (failure) fail(*failure);
    for (std::size_t i = 0; i < kChains.size(); ++i) save_state(kChains[i], load.rules[i]);
    finish_load(events, std::move(refused));
}

}  // namespace accessctl
