// C++ owner of one UCI context over the guci2_* calls.
#ifndef TQUCI_HPP
#define TQUCI_HPP

#include <cstddef>
#include <string>

#include "tqutil.h"

namespace tq {

class Uci {
  public:
    Uci() noexcept : ctx_(guci2_init()) {}
    ~Uci() { release(); }
    Uci(const Uci &) = delete;
    Uci &operator=(const Uci &) = delete;

    explicit operator bool() const noexcept { return ctx_ != nullptr; }
    uci_context *get() const noexcept { return ctx_; }
    void release() noexcept {
        if (ctx_) guci2_free(ctx_);
        ctx_ = nullptr;
    }

    // The option's text cut to what a buffer of `size` bytes holds; false when unset.
    bool get(const char *key, std::size_t size, std::string &out) const {
        if (!ctx_ || size == 0) return false;
        std::string buf(size, '\0');
        if (guci2_get(ctx_, key, buf.data(), size) != 0) return false;
        buf.resize(std::char_traits<char>::length(buf.c_str()));
        out = std::move(buf);
        return true;
    }
    // The same, "" when unset.
    std::string get(const char *key, std::size_t size) const {
        std::string out;
        get(key, size, out);
        return out;
    }
    // Option of the index-th section of a type ("pkg.@type"); "" when absent.
    std::string get_idx(const char *type, int index, const char *option, std::size_t size) const {
        if (!ctx_ || size == 0) return {};
        std::string buf(size, '\0');
        if (guci2_get_idx(ctx_, type, index, option, buf.data(), size) != 0) return {};
        buf.resize(std::char_traits<char>::length(buf.c_str()));
        return buf;
    }
    int section_count(const char *type) const { return ctx_ ? guci2_section_count(ctx_, type) : 0; }
    // Name of the index-th section of a type ("pkg.@type"); "" when none.
    std::string section_name(const char *type, int index, std::size_t size = 64) const {
        if (!ctx_ || size == 0) return {};
        std::string buf(size, '\0');
        if (guci2_section_name(ctx_, type, index, buf.data(), size) != 0) return {};
        buf.resize(std::char_traits<char>::length(buf.c_str()));
        return buf;
    }
    // Name of the first section of a type whose option equals value ("pkg.@type.option");
    // "" when none.
    std::string find_section(const char *key, const char *value) const {
        const char *name = ctx_ ? guci2_find_section(ctx_, key, value) : nullptr;
        return name ? std::string(name) : std::string();
    }
    // Whether value is a member of the list (or equals the option's text).
    bool list_has(const char *key, const char *value) const {
        return ctx_ && guci2_find_list_member(ctx_, key, value) != 0;
    }
    // Each of these returns 0 on success and stages the change (see guci2_set).
    int set(const char *key, const char *value) const {
        return ctx_ ? guci2_set(ctx_, key, value) : -1;
    }
    int set_idx(const char *type, int index, const char *option, const char *value) const {
        return ctx_ ? guci2_set_idx(ctx_, type, index, option, value) : -1;
    }
    int remove(const char *key) const { return ctx_ ? guci2_delete(ctx_, key) : -1; }
    int add_list(const char *key, const char *value) const {
        return ctx_ ? guci2_add_list(ctx_, key, value) : -1;
    }
    int remove_list(const char *key, const char *value) const {
        return ctx_ ? guci2_delete_list_value(ctx_, key, value) : -1;
    }
    int commit(const char *package) const { return ctx_ ? guci2_commit(ctx_, package) : -1; }

  private:
    uci_context *ctx_;
};

}  // namespace tq

#endif
