// The package tree as C structures, and the edits every path (file, change file, API)
// goes through.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.hpp"
#include "tqtext.hpp"

namespace tquci {

std::string root_path(std::string_view device_path) {
    const char *root = std::getenv("TQ_SYSROOT");
    std::string out(root ? root : "");
    out.append(device_path);
    return out;
}

void list_init(uci_list *head) {
    head->next = head->prev = head;
}

void list_add_tail(uci_list *head, uci_list *node) {
    node->prev = head->prev;
    node->next = head;
    head->prev->next = node;
    head->prev = node;
}

void list_unlink(uci_list *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    list_init(node);
}

char *dup_text(std::string_view text) {
    char *p = static_cast<char *>(std::malloc(text.size() + 1));
    if (!p) throw std::bad_alloc();
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

template <typename T>
static T *alloc_zeroed() {
    T *p = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (!p) throw std::bad_alloc();
    return p;
}

uci_package *package_new(uci_context *ctx, std::string_view name) {
    auto *p = alloc_zeroed<uci_package>();
    try {
        p->e.name = dup_text(name);
        p->priv = new PackageState;
    } catch (...) {
        std::free(p->e.name);
        std::free(p);
        throw;
    }
    list_init(&p->e.list);
    p->e.type = UCI_TYPE_PACKAGE;
    list_init(&p->sections);
    p->ctx = ctx;
    return p;
}

void option_free(uci_option *o) {
    if (!o) return;
    if (o->type == UCI_TYPE_LIST) {
        uci_element *item, *tmp;
        uci_foreach_element_safe(&o->v.list, tmp, item) {
            std::free(item->name);
            std::free(item);
        }
    } else {
        std::free(o->v.string);
    }
    std::free(o->e.name);
    std::free(o);
}

void section_free(uci_section *s) {
    if (!s) return;
    uci_element *e, *tmp;
    uci_foreach_element_safe(&s->options, tmp, e) option_free(uci_to_option(e));
    std::free(s->e.name);
    std::free(s->type);
    std::free(s);
}

void package_free(uci_package *p) {
    if (!p) return;
    uci_element *e, *tmp;
    uci_foreach_element_safe(&p->sections, tmp, e) section_free(uci_to_section(e));
    delete static_cast<PackageState *>(p->priv);
    std::free(p->e.name);
    std::free(p->path);
    std::free(p);
}

// djb2 over the type: the same type gives the same suffix on every device.
static unsigned type_hash(std::string_view type) {
    std::uint32_t h = 5381;
    for (unsigned char c : type) h = (h << 5) + h + c;
    return (h & 0x7fffffffu) & 0xffffu;
}

std::string generated_name(int counter, std::string_view type) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "cfg%02x%04x", static_cast<unsigned>(counter) & 0xffffffu,
                  type_hash(type));
    return buf;
}

uci_section *section_new(uci_package *p, std::string_view type, std::string_view name) {
    auto *s = alloc_zeroed<uci_section>();
    try {
        s->type = dup_text(type);
        int counter = p->n_section + 1;
        if (name.empty()) {
            std::string gen = generated_name(counter, type);
            // A hand-written name may already have this form; move on until free.
            while (find_section(p, gen)) gen = generated_name(++counter, type);
            s->e.name = dup_text(gen);
            s->anonymous = true;
        } else {
            s->e.name = dup_text(name);
        }
        p->n_section = counter;
    } catch (...) {
        std::free(s->type);
        std::free(s);
        throw;
    }
    s->e.type = UCI_TYPE_SECTION;
    list_init(&s->options);
    s->package = p;
    list_add_tail(&p->sections, &s->e.list);
    return s;
}

uci_section *find_section(uci_package *p, std::string_view name) {
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        if (name == e->name) return uci_to_section(e);
    }
    return nullptr;
}

uci_option *find_option(uci_section *s, std::string_view name) {
    uci_element *e;
    uci_foreach_element(&s->options, e) {
        if (name == e->name) return uci_to_option(e);
    }
    return nullptr;
}

int count_typed_sections(uci_package *p, std::string_view type) {
    int n = 0;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        if (type == uci_to_section(e)->type) ++n;
    }
    return n;
}

uci_section *find_typed_section(uci_package *p, std::string_view type, int index) {
    if (index < 0) {
        index += count_typed_sections(p, type);
        if (index < 0) return nullptr;
    }
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        if (type == s->type && index-- == 0) return s;
    }
    return nullptr;
}

int typed_index(uci_section *s) {
    int n = 0;
    uci_element *e;
    uci_foreach_element(&s->package->sections, e) {
        uci_section *other = uci_to_section(e);
        if (other == s) break;
        if (std::strcmp(other->type, s->type) == 0) ++n;
    }
    return n;
}

static uci_element *item_new(std::string_view value) {
    auto *item = alloc_zeroed<uci_element>();
    try {
        item->name = dup_text(value);
    } catch (...) {
        std::free(item);
        throw;
    }
    item->type = UCI_TYPE_ITEM;
    list_init(&item->list);
    return item;
}

static uci_option *option_new(uci_section *s, std::string_view name) {
    auto *o = alloc_zeroed<uci_option>();
    try {
        o->e.name = dup_text(name);
    } catch (...) {
        std::free(o);
        throw;
    }
    o->e.type = UCI_TYPE_OPTION;
    list_init(&o->e.list);
    o->section = s;
    return o;
}

// Replacing keeps the option's place, so a rewritten file keeps its order.
static void option_replace(uci_option *old, uci_option *fresh) {
    fresh->e.list = old->e.list;
    fresh->e.list.prev->next = &fresh->e.list;
    fresh->e.list.next->prev = &fresh->e.list;
    list_init(&old->e.list);
    option_free(old);
}

void option_set_string(uci_section *s, std::string_view name, std::string_view value) {
    uci_option *old = find_option(s, name);
    if (old && old->type == UCI_TYPE_STRING) {
        char *text = dup_text(value);
        std::free(old->v.string);
        old->v.string = text;
        return;
    }
    uci_option *o = option_new(s, name);
    o->type = UCI_TYPE_STRING;
    try {
        o->v.string = dup_text(value);
    } catch (...) {
        option_free(o);
        throw;
    }
    if (old)
        option_replace(old, o);
    else
        list_add_tail(&s->options, &o->e.list);
}

void option_add_item(uci_section *s, std::string_view name, std::string_view value) {
    uci_option *old = find_option(s, name);
    if (old && old->type == UCI_TYPE_LIST) {
        list_add_tail(&old->v.list, &item_new(value)->list);
        return;
    }
    uci_option *o = option_new(s, name);
    o->type = UCI_TYPE_LIST;
    list_init(&o->v.list);
    try {
        // A plain option turns into a list that starts with its value.
        if (old) list_add_tail(&o->v.list, &item_new(old->v.string)->list);
        list_add_tail(&o->v.list, &item_new(value)->list);
    } catch (...) {
        option_free(o);
        throw;
    }
    if (old)
        option_replace(old, o);
    else
        list_add_tail(&s->options, &o->e.list);
}

bool option_del_item(uci_option *o, std::string_view value) {
    bool gone = false;
    if (o->type == UCI_TYPE_STRING) {
        gone = value == o->v.string;
    } else {
        uci_element *item, *tmp;
        uci_foreach_element_safe(&o->v.list, tmp, item) {
            if (value != item->name) continue;
            list_unlink(&item->list);
            std::free(item->name);
            std::free(item);
        }
        // An emptied list stays until the package is written again (which leaves it out):
        // shown as "name=" and read as "", as the device's library keeps it.
    }
    if (gone) {
        list_unlink(&o->e.list);
        option_free(o);
    }
    return gone;
}

std::vector<std::string_view> option_values(const uci_option *o) {
    std::vector<std::string_view> out;
    if (o->type == UCI_TYPE_STRING) {
        out.emplace_back(o->v.string);
        return out;
    }
    for (const uci_list *n = o->v.list.next; n != &o->v.list; n = n->next)
        out.emplace_back(reinterpret_cast<const uci_element *>(n)->name);
    return out;
}

static bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool valid_name(std::string_view name) {
    return tq::is_section_name(name);
}

bool valid_package(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!is_name_char(c) && c != '-') return false;
    return true;
}

bool valid_type(std::string_view type) {
    if (type.empty()) return false;
    for (char c : type)
        if (c <= ' ' || c > '~') return false;
    return true;
}

bool parse_extended(std::string_view text, std::string &type, int &index) {
    if (text.size() < 2 || text[0] != '@') return false;
    std::size_t open = text.find('[');
    if (open == std::string_view::npos || text.back() != ']') return false;
    type.assign(text.substr(1, open - 1));
    if (!valid_type(type) || type.find_first_of("[]") != std::string::npos) return false;
    std::string_view digits = text.substr(open + 1, text.size() - open - 2);
    bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 9) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    index = negative ? -value : value;
    return true;
}

}  // namespace tquci
