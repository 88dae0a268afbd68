// Slows down password guessing: per client address, after kFreeFailures wrong passwords
// every further attempt is refused until a wait has passed that doubles with each further
// failure. Pure bookkeeping over a caller-supplied clock, so that it can be tested alone.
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

    explicit LoginThrottle(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {
        entries_.reserve(capacity_);
    }

    // Milliseconds the address must still wait before its password is checked; 0 when
    // it may try now.
    int64_t wait_ms(std::string_view addr, int64_t now_ms) const {
        const Entry *e = find(addr);
        return e && e->blocked_until_ms > now_ms ? e->blocked_until_ms - now_ms : 0;
    }

    // A wrong password from addr at now_ms. The entry becomes the most recent one; when
    // the table is full, the least recently failed address is forgotten for it.
    void failed(std::string_view addr, int64_t now_ms) {
        Entry *e = find(addr);
        if (!e) {
            if (capacity_ == 0) return;
            if (entries_.size() == capacity_) entries_.erase(oldest());
            entries_.push_back(Entry{std::string(addr), 0, 0});
            e = &entries_.back();
        }
        e->failures = e->failures < kCapFailures ? e->failures + 1 : kCapFailures;
        e->blocked_until_ms = e->failures >= kFreeFailures ? now_ms + wait_after(e->failures) : 0;
        e->stamp = ++clock_;
    }

    // The right password: the address starts afresh.
    void succeeded(std::string_view addr) {
        if (Entry *e = find(addr)) entries_.erase(entries_.begin() + (e - entries_.data()));
    }

    // The wait that the failure-th consecutive wrong password imposes (0 before
    // kFreeFailures): 1 s, 2 s, 4 s ... at most 5 minutes.
    static int64_t wait_after(int failures) {
        if (failures < kFreeFailures) return 0;
        const int doublings = std::min(failures - kFreeFailures, 20);
        return std::min(kFirstWaitMs << doublings, kMaxWaitMs);
    }

    std::size_t size() const { return entries_.size(); }

  private:
    static constexpr int kCapFailures = 1000;

    struct Entry {
        std::string addr;
        int failures;
        int64_t blocked_until_ms;
        uint64_t stamp = 0;  // order of the last failure, for eviction
    };

    const Entry *find(std::string_view addr) const {
        for (const Entry &e : entries_)
            if (e.addr == addr) return &e;
        return nullptr;
    }
    Entry *find(std::string_view addr) {
        return const_cast<Entry *>(static_cast<const LoginThrottle *>(this)->find(addr));
    }
    std::vector<Entry>::iterator oldest() {
        return std::min_element(entries_.begin(), entries_.end(),
                                [](const Entry &a, const Entry &b) { return a.stamp < b.stamp; });
    }

    std::size_t capacity_;
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
};

}  // namespace admin

#endif
