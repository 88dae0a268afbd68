// C++ owner of one UCI context over the guci2_* calls (values() and revert() call the UCI
// store itself: their users link tquci, as api and libaccessctl do).
#ifndef TQUCI_HPP
#define TQUCI_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tqowner.hpp"
#include "tqutil.h"
#include "uci.h"

namespace tq {

class Uci {
  public:
    Uci() noexcept : ctx_(guci2_init()) {}
    Uci(const Uci &) = delete;
    Uci &operator=(const Uci &) = delete;

    explicit operator bool() const noexcept { return static_cast<bool>(ctx_); }
    // The raw context, for the store's own tools; handlers use the members below.
    uci_context *get() const noexcept { return ctx_.get(); }
    // Frees the context early (every member below then answers as for no context).
    void reset() noexcept { ctx_.reset(); }

    // The option's text cut to what a buffer of `size` bytes holds; false when unset.
    bool get(const char *key, std::size_t size, std::string &out) const {
        if (!ctx_ || size == 0) return false;
        std::string buf(size, '\0');
        if (guci2_get(ctx_.get(), key, buf.data(), size) != 0) return false;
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
        if (guci2_get_idx(ctx_.get(), type, index, option, buf.data(), size) != 0) return {};
        buf.resize(std::char_traits<char>::length(buf.c_str()));
        return buf;
    }
    // Option given as package, section and option; false when unset (see guci2_get_name).
    bool get_name(const char *package, const char *section, const char *option, char *out,
                  std::size_t size) const {
        return ctx_ && guci2_get_name(ctx_.get(), package, section, option, out, size) == 0;
    }
    // Every value of an option ("pkg.section.option", extended names allowed): its text, or
    // the members of its list. Nothing when it does not exist.
    std::optional<std::vector<std::string>> values(const char *key) const {
        if (!ctx_) return std::nullopt;
        std::string scratch = key;  // the lookup cuts its text apart in place
        uci_ptr ptr{};
        if (uci_lookup_ptr(ctx_.get(), &ptr, scratch.data(), true) != UCI_OK ||
            !(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) || ptr.o == nullptr)
            return std::nullopt;
        std::vector<std::string> out;
        if (ptr.o->type == UCI_TYPE_STRING) {
            out.emplace_back(ptr.o->v.string ? ptr.o->v.string : "");
        } else {
            uci_element *e;
            uci_foreach_element(&ptr.o->v.list, e) out.emplace_back(e->name ? e->name : "");
        }
        return out;
    }
    // The option's whole text, or the members of its list joined by blanks; "" when it does
    // not exist. For values a user or another package may make longer than any buffer.
    std::string whole(const char *key) const {
        std::string out;
        for (const std::string &v : values(key).value_or(std::vector<std::string>{}))
            out += (out.empty() ? "" : " ") + v;
        return out;
    }
    int section_count(const char *type) const {
        return ctx_ ? guci2_section_count(ctx_.get(), type) : 0;
    }
    // Name of the index-th section of a type ("pkg.@type"); "" when none.
    std::string section_name(const char *type, int index, std::size_t size = 64) const {
        if (!ctx_ || size == 0) return {};
        std::string buf(size, '\0');
        if (guci2_section_name(ctx_.get(), type, index, buf.data(), size) != 0) return {};
        buf.resize(std::char_traits<char>::length(buf.c_str()));
        return buf;
    }
    // Name of the first section of a type whose option equals value ("pkg.@type.option");
    // "" when none.
    std::string find_section(const char *key, const char *value) const {
        const char *name = ctx_ ? guci2_find_section(ctx_.get(), key, value) : nullptr;
        return name ? std::string(name) : std::string();
    }
    // Whether value is a member of the list (or equals the option's text).
    bool list_has(const char *key, const char *value) const {
        return ctx_ && guci2_find_list_member(ctx_.get(), key, value) != 0;
    }
    // Each of these returns 0 on success and stages the change (see guci2_set).
    int set(const char *key, const char *value) const {
        return ctx_ ? guci2_set(ctx_.get(), key, value) : -1;
    }
    int set_idx(const char *type, int index, const char *option, const char *value) const {
        return ctx_ ? guci2_set_idx(ctx_.get(), type, index, option, value) : -1;
    }
    int remove(const char *key) const { return ctx_ ? guci2_delete(ctx_.get(), key) : -1; }
    int add_list(const char *key, const char *value) const {
        return ctx_ ? guci2_add_list(ctx_.get(), key, value) : -1;
    }
    int remove_list(const char *key, const char *value) const {
        return ctx_ ? guci2_delete_list_value(ctx_.get(), key, value) : -1;
    }
    int commit(const char *package) const { return ctx_ ? guci2_commit(ctx_.get(), package) : -1; }
    // Drops the changes staged for the package (or the one section or option named).
    int revert(const char *key) const {
        if (!ctx_) return -1;
        std::string scratch = key;
        uci_ptr ptr{};
        if (uci_lookup_ptr(ctx_.get(), &ptr, scratch.data(), true) != UCI_OK) return -1;
        return uci_revert(ctx_.get(), &ptr) == UCI_OK ? 0 : -1;
    }

  private:
    UciContext ctx_;
};

}  // namespace tq

#endif
