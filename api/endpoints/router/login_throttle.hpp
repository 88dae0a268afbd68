// Slows down password guessing: per client address, after kFreeFailures wrong passwords
// every further attempt is refused until a wait has passed that doubles with each further
// failure. Over all addresses together at most kBudget wrong passwords a minute are
// checked (with the same doubling wait once that budget is spent), so that a client with
// many addresses gains nothing; an address that logged in before, and a browser with a
// device cookie, are still checked then.
// Pure bookkeeping over a caller-supplied clock, so that it can be tested alone.
#ifndef API_ENDPOINTS_ROUTER_LOGIN_THROTTLE_HPP
#define API_ENDPOINTS_ROUTER_LOGIN_THROTTLE_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace admin {

class LoginThrottle {
  public:
    static constexpr int kFreeFailures = 5;
    static constexpr int64_t kFirstWaitMs = 1000;
    static constexpr int64_t kMaxWaitMs = 5 * 60 * 1000;
    static constexpr std::size_t kDefaultCapacity = 256;
    static constexpr std::size_t kBudget = 10;
    static constexpr int64_t kBudgetWindowMs = 60 * 1000;

    explicit LoginThrottle(std::size_t capacity = kDefaultCapacity,
                           int64_t first_wait_ms = kFirstWaitMs)
        : capacity_(capacity), first_wait_ms_(first_wait_ms) {
        entries_.reserve(capacity_);
    }

    // Milliseconds the address must still wait before its password is checked; 0 when
    // it may try now. A known device (a browser the owner logged in from) is held up only
    // by its address's own failures, as an address that logged in before.
    int64_t wait_ms(std::string_view addr, int64_t now_ms, bool known_device = false) const {
        const Entry *e = find(addr);
        const int64_t own = e && e->blocked_until_ms > now_ms ? e->blocked_until_ms - now_ms : 0;
        if (known_device || (e && e->logged_in) || budget_blocked_until_ms_ <= now_ms) return own;
        return std::max(own, budget_blocked_until_ms_ - now_ms);
    }

    // A wrong password from addr at now_ms. The entry becomes the most recent one; when
    // the table is full, the least recently failed address is forgotten for it (one that
    // never logged in first).
    void failed(std::string_view addr, int64_t now_ms) {
        spend_budget(now_ms);
        Entry *e = find_or_add(addr);
        if (!e) return;
        e->failures = e->failures < kCapFailures ? e->failures + 1 : kCapFailures;
        e->blocked_until_ms =
            e->failures >= kFreeFailures ? now_ms + wait_after(e->failures, first_wait_ms_) : 0;
        e->stamp = ++clock_;
    }

    // The right password: the address starts afresh and is remembered as one that
    // logged in, which the spent budget does not hold up.
    void succeeded(std::string_view addr) {
        Entry *e = find_or_add(addr);
        if (!e) return;
        e->failures = 0;
        e->blocked_until_ms = 0;
        e->logged_in = true;
        e->stamp = ++clock_;
    }

    // The wait that the failure-th consecutive wrong password imposes (0 before
    // kFreeFailures): 1 s, 2 s, 4 s ... at most 5 minutes.
    static int64_t wait_after(int failures, int64_t first_wait_ms = kFirstWaitMs) {
        if (failures < kFreeFailures) return 0;
        const int doublings = std::min(failures - kFreeFailures, 20);
        return std::min(first_wait_ms << doublings, kMaxWaitMs);
    }

    std::size_t size() const { return entries_.size(); }

    // Whether addr logged in before (and is still in the table).
    bool remembered(std::string_view addr) const {
        const Entry *e = find(addr);
        return e && e->logged_in;
    }
    // The addresses that logged in, one per line: what a restart should keep.
    std::string remembered_text() const {
        std::string out;
        for (const Entry &e : entries_)
            if (e.logged_in) out += e.addr + '\n';
        return out;
    }

  private:
    static constexpr int kCapFailures = 1000;

    struct Entry {
        std::string addr;
        int failures;
        int64_t blocked_until_ms;
        uint64_t stamp = 0;  // order of the last failure, for eviction
        bool logged_in = false;
    };

    // Counts a wrong password against the budget: once the last kBudget of them fell
    // within a minute, everyone not remembered waits until the oldest of them is a minute
    // old, and at least the doubling wait of each further one.
    void spend_budget(int64_t now_ms) {
        recent_failures_ms_[next_recent_] = now_ms;
        next_recent_ = (next_recent_ + 1) % kBudget;
        recent_count_ = std::min(recent_count_ + 1, kBudget);
        const int64_t oldest = recent_failures_ms_[next_recent_];
        if (recent_count_ < kBudget || now_ms - oldest >= kBudgetWindowMs) {
            over_budget_ = 0;
            return;
        }
        over_budget_ = std::min(over_budget_ + 1, kCapFailures);
        budget_blocked_until_ms_ =
            std::max(oldest + kBudgetWindowMs,
                     now_ms + wait_after(kFreeFailures - 1 + over_budget_, first_wait_ms_));
    }

    const Entry *find(std::string_view addr) const {
        for (const Entry &e : entries_)
            if (e.addr == addr) return &e;
        return nullptr;
    }
    Entry *find(std::string_view addr) {
        return const_cast<Entry *>(static_cast<const LoginThrottle *>(this)->find(addr));
    }
    // addr's entry, made when missing; NULL only without a table.
    Entry *find_or_add(std::string_view addr) {
        if (Entry *e = find(addr)) return e;
        if (capacity_ == 0) return nullptr;
        if (entries_.size() == capacity_) entries_.erase(evictable());
        entries_.push_back(Entry{std::string(addr), 0, 0});
        return &entries_.back();
    }
    // The least recent address that never logged in; the least recent one when all did.
    std::vector<Entry>::iterator evictable() {
        return std::min_element(
            entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
                return a.logged_in != b.logged_in ? !a.logged_in : a.stamp < b.stamp;
            });
    }

    std::size_t capacity_;
    int64_t first_wait_ms_;
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
    // Times of the last kBudget wrong passwords from any address, a ring.
    int64_t recent_failures_ms_[kBudget] = {};
    std::size_t next_recent_ = 0;
    std::size_t recent_count_ = 0;
    int over_budget_ = 0;
    int64_t budget_blocked_until_ms_ = 0;
};

}  // namespace admin

#endif
