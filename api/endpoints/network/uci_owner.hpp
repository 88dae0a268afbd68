// Owner of one UCI context for the length of a handler.
#ifndef API_ENDPOINTS_NETWORK_UCI_OWNER_HPP
#define API_ENDPOINTS_NETWORK_UCI_OWNER_HPP

#include <cstddef>
#include <string>

#include "tqutil.h"

namespace clients {

class Uci {
public:
    Uci() noexcept : ctx_(guci2_init()) {}
    ~Uci() { release(); }
    Uci(const Uci &) = delete;
    Uci &operator=(const Uci &) = delete;

    uci_context *get() const noexcept { return ctx_; }
    void release() noexcept {
        if (ctx_) guci2_free(ctx_);
        ctx_ = nullptr;
    }

    // The option's text as a buffer of `size` bytes holds it; nothing when unset.
    bool get(const char *key, std::size_t size, std::string &out) const {
        if (!ctx_ || size == 0) return false;
        std::string buf(size, '\0');
        if (guci2_get(ctx_, key, buf.data(), size) != 0) return false;
        buf.resize(std::char_traits<char>::length(buf.c_str()));
        out = std::move(buf);
        return true;
    }
    std::string get_or_empty(const char *key, std::size_t size) const {
        std::string out;
        get(key, size, out);
        return out;
    }

private:
    uci_context *ctx_;
};

}  // namespace clients

#endif
