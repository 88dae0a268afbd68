// The loader: every "access" section of tq_firewall, expanded stage by stage into single rules.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessctl.h"
#include "load.hpp"
#include "tqedge.hpp"
#include "tquci.hpp"
#include "tqutil.h"
#include "uci.h"

extern "C" {
ACCESSCTL_API int32_t section_type = 0;
}

namespace {

constexpr const char *kPackage = "tq_firewall";

// The rule being built; every stage writes its own field.
access_rule g_rule;

using Stage = int (*)(const char *);

// During a load its stages share the load's context, so the package is read once per load
// (and the whole load sees one state of it); a stage called on its own opens its own.
const tq::Uci *g_load_uci = nullptr;

class StageUci {
  public:
    StageUci() {
        if (!g_load_uci) own_.emplace();
    }
    const tq::Uci &get() const noexcept { return g_load_uci ? *g_load_uci : *own_; }
    explicit operator bool() const noexcept { return static_cast<bool>(get()); }

  private:
    std::optional<tq::Uci> own_;
};

// A warning for the system log, kept in order with the load's entries.
[[gnu::format(printf, 1, 2)]] void warn(const char *format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    accessctl::load_warning(text);
}

// Cuts a value that does not fit its field rather than writing past it, and says so.
template <std::size_t N>
void set_field(char (&field)[N], std::string_view value, const char *section, const char *option) {
    std::memset(field, 0, N);
    std::size_t len = value.size();
    if (len > N - 1) {
        warn("%s %s longer than %u characters, cut", section, option, static_cast<unsigned>(N - 1));
        len = N - 1;
    }
    std::memcpy(field, value.data(), len);
}

// A load reads the package in one walk: each access section's options, by the name the
// stages are called with ("@access[i]"). Looking each one up by that name again would start
// from the head of the package's list for every section and option.
struct SectionOptions {
    std::vector<std::pair<std::string, std::vector<std::string>>> options;  // a few each
};
std::vector<SectionOptions> g_sections;

// i of "@access[i]" when it names a walked section.
std::optional<std::size_t> walked_index(std::string_view name) {
    constexpr std::string_view kPrefix = "@access[";
    if (name.substr(0, kPrefix.size()) != kPrefix || name.back() != ']') return std::nullopt;
    std::size_t i = 0;
    const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 1);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        i = i * 10 + static_cast<std::size_t>(c - '0');
    }
    if (i >= g_sections.size() || std::to_string(i) != digits) return std::nullopt;
    return i;
}

void walk_package(const tq::Uci &uci) {
    std::string key = kPackage;
    uci_ptr ptr{};
    if (uci_lookup_ptr(uci.get(), &ptr, key.data(), true) != UCI_OK || !ptr.p) return;
    uci_element *e;
    uci_foreach_element(&ptr.p->sections, e) {
        uci_section *s = uci_to_section(e);
        if (!s->type || std::strcmp(s->type, "access") != 0) continue;
        SectionOptions &section = g_sections.emplace_back();
        uci_element *oe;
        uci_foreach_element(&s->options, oe) {
            uci_option *o = uci_to_option(oe);
            std::vector<std::string> &values =
                section.options.emplace_back(oe->name ? oe->name : "", std::vector<std::string>{})
                    .second;
            if (o->type == UCI_TYPE_STRING) {
                values.emplace_back(o->v.string ? o->v.string : "");
            } else {
                uci_element *le;
                uci_foreach_element(&o->v.list, le) values.emplace_back(le->name ? le->name : "");
            }
        }
    }
}

// The walked values of an option; nullptr when the section or option is not there.
const std::vector<std::string> *walked(const char *section, const char *option) {
    const std::optional<std::size_t> i = walked_index(section);
    if (!i) return nullptr;
    for (const auto &[name, values] : g_sections[*i].options)
        if (name == option) return &values;
    return nullptr;
}

// 0 and the value when the option exists in the section (a list: its members joined by
// blanks), cut to the buffer.
bool read_option(const tq::Uci &uci, const char *section, const char *option, char *out,
                 std::size_t out_size) {
    if (!g_load_uci || out_size == 0) return uci.get_name(kPackage, section, option, out, out_size);
    const std::vector<std::string> *values = walked(section, option);
    if (!values) return false;
    std::string text;
    for (std::size_t i = 0; i < values->size(); ++i) text += (i ? " " : "") + (*values)[i];
    const std::size_t n = std::min(text.size(), out_size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return true;
}

// Every value of tq_firewall.<section>.<option> (in own when asked of UCI); prints the key
// and answers nullptr on failure.
const std::vector<std::string> *lookup(const tq::Uci &uci, const char *section, const char *option,
                                       std::optional<std::vector<std::string>> &own) {
    const auto key = [&] { return std::string(kPackage) + "." + section + "." + option; };
    if (g_load_uci) {
        if (const std::vector<std::string> *values = walked(section, option)) return values;
    } else {
        own = uci.values(key().c_str());
        if (own) return &*own;
    }
    accessctl::load_print("prases failed:" + key() + "\n");
    return nullptr;
}

// Calls next once per value of the option (text or list), with the field set to it.
template <std::size_t N>
void for_each_value(const std::vector<std::string> &values, char (&field)[N], const char *section,
                    const char *option, Stage next) {
    for (const std::string &value : values) {
        set_field(field, value, section, option);
        next(section);
    }
}

template <std::size_t N>
int value_stage(const char *section, const char *option, char (&field)[N], Stage next) {
    StageUci stage;
    if (!stage) return -1;
    const tq::Uci &uci = stage.get();
    char value[200] = {};
    if (!read_option(uci, section, option, value, sizeof value)) {
        next(section);
        return 0;
    }
    std::optional<std::vector<std::string>> own;
    const std::vector<std::string> *values = lookup(uci, section, option, own);
    if (!values) return -1;
    for_each_value(*values, field, section, option, next);
    return 0;
}

// A zone name reaches a shell line, so only UCI identifier characters pass.
bool is_zone_name(std::string_view zone) {
    if (zone.empty()) return false;
    for (char c : zone) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// What "fw3 zone" (on fw4: "fw4 zone") printed for each zone asked in this load: the devices
// of a zone are the same for every branch of one load. nullopt: no output.
std::map<std::string, std::optional<std::string>, std::less<>> g_zones;

std::optional<std::string> zone_devices(const char *zone) {
    if (g_load_uci) {
        auto found = g_zones.find(zone);
        if (found != g_zones.end()) return found->second;
    }
    std::string cmd = std::string(accessctl::zone_command()) + " zone " + zone;
    tq::MallocText out(getShellCommandReturnDynamic(cmd.c_str()));
    std::optional<std::string> devices;
    if (out) devices = std::string(out.get());
    if (g_load_uci) g_zones.emplace(zone, devices);
    return devices;
}

// Calls next once per device of the zone, one per line of the firewall's "zone" command.
template <std::size_t N>
void for_each_zone_device(const char *zone, char (&field)[N], const char *section,
                          const char *option, Stage next) {
    if (!is_zone_name(zone)) {
        warn("%s %s is no zone name, skipped", section, option);
        return;
    }
    const std::optional<std::string> out = zone_devices(zone);
    if (!out) return;
    std::string_view rest(*out);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        set_field(field, line, section, option);
        next(section);
    }
}

template <std::size_t N>
int device_stage(const char *section, const char *device_option, const char *network_option,
                 char (&field)[N], Stage next) {
    StageUci stage;
    if (!stage) return -1;
    const tq::Uci &uci = stage.get();
    int result = 0;
    char value[200] = {};
    if (read_option(uci, section, device_option, value, sizeof value)) {
        std::optional<std::vector<std::string>> own;
        if (const auto *values = lookup(uci, section, device_option, own))
            for_each_value(*values, field, section, device_option, next);
        else
            result = -1;
    }
    char zone[200] = {};
    if (read_option(uci, section, network_option, zone, sizeof zone))
        for_each_zone_device(zone, field, section, network_option, next);
    if (field[0] == '\0') next(section);
    return result;
}

int proto_stage(const char *section) {
    StageUci stage;
    if (!stage) return -1;
    const tq::Uci &uci = stage.get();
    char proto[200] = {};
    read_option(uci, section, "proto", proto, sizeof proto);
    if (proto[0] == '\0') {
        set_field(g_rule.proto, "tcp", section, "proto");
        specified_chain(section);
        return 0;
    }
    if (std::strstr(proto, "tcp")) {
        set_field(g_rule.proto, "tcp", section, "proto");
        specified_chain(section);
    }
    if (std::strstr(proto, "udp")) {
        set_field(g_rule.proto, "udp", section, "proto");
        specified_chain(section);
    }
    return 0;
}

// The chain options, each in a cleared buffer of its own; "" when unset.
void read_target(const tq::Uci &uci, const char *section, const char *option, char (&out)[20]) {
    std::memset(out, 0, sizeof out);
    read_option(uci, section, option, out, sizeof out);
}

int chain_stage(const char *section) {
    StageUci stage;
    if (!stage) return -1;
    const tq::Uci &uci = stage.get();
    char value[20];
    bool chain_found = false;

    read_target(uci, section, "input", value);
    if (value[0]) {
        access_rule copy = g_rule;
        std::memset(copy.out_iface, 0, sizeof copy.out_iface);
        set_field(copy.target, value, section, "input");
        accessctl::load_rule(copy, section);
        chain_found = true;
    }

    read_target(uci, section, "output", value);
    if (value[0]) {
        access_rule copy = g_rule;
        std::memset(copy.in_iface, 0, sizeof copy.in_iface);
        std::memset(copy.mac, 0, sizeof copy.mac);
        set_field(copy.target, value, section, "output");
        accessctl::load_rule(copy, section);
        chain_found = true;
    }

    read_target(uci, section, "forward", value);
    if (value[0]) {
        access_rule copy = g_rule;
        if (copy.in_iface[0] == '\0' || copy.out_iface[0] == '\0') {
            warn("%s forward invalid", section);
            return -1;
        }
        set_field(copy.target, value, section, "forward");
        accessctl::load_rule(copy, section);
        return 0;
    }
    if (chain_found) return 0;

    read_target(uci, section, "action", value);
    if (value[0] == '\0') {
        warn("%s missing action", section);
        return -1;
    }
    access_rule copy = g_rule;
    set_field(copy.target, value, section, "action");
    accessctl::load_rule(copy, section);
    return 0;
}

// The stages' shared state of one load goes before its entries are committed.
void end_load() {
    g_load_uci = nullptr;
    g_zones.clear();
    g_sections.clear();
    accessctl::load_end();
}

// No exception may leave through the C entry points.
template <typename Fn>
int guarded(Fn fn) noexcept {
    return tq::edge_hold(fn, -1);
}

}  // namespace

extern "C" {

ACCESSCTL_API int tq_firewall_start(void) {
    return guarded([] {
        tq::Uci uci;
        if (!uci) return -1;
        if (!accessctl::load_begin()) return -1;
        g_load_uci = &uci;
        walk_package(uci);
        const int count = static_cast<int>(g_sections.size());
        try {
            for (int i = 0; i < count; ++i) {
                char name[100];
                std::snprintf(name, sizeof name, "@access[%d]", i);
                std::memset(&g_rule, 0, sizeof g_rule);
                section_src_device_add(name);
            }
        } catch (...) {
            end_load();
            throw;
        }
        end_load();
        return 0;
    });
}

ACCESSCTL_API int section_src_device_add(const char *section) {
    return guarded([=] {
        return device_stage(section, "src_device", "src_network", g_rule.in_iface,
                            section_dest_device_add);
    });
}

ACCESSCTL_API int section_dest_device_add(const char *section) {
    return guarded([=] {
        return device_stage(section, "dest_device", "dest_network", g_rule.out_iface,
                            section_mac_add);
    });
}

ACCESSCTL_API int section_mac_add(const char *section) {
    return guarded([=] { return value_stage(section, "mac", g_rule.mac, section_src_ip_add); });
}

ACCESSCTL_API int section_src_ip_add(const char *section) {
    return guarded(
        [=] { return value_stage(section, "src_ip", g_rule.src_ip, section_dest_ip_add); });
}

ACCESSCTL_API int section_dest_ip_add(const char *section) {
    return guarded(
        [=] { return value_stage(section, "dest_ip", g_rule.dest_ip, section_src_port_add); });
}

ACCESSCTL_API int section_src_port_add(const char *section) {
    return guarded(
        [=] { return value_stage(section, "src_port", g_rule.src_port, section_dest_port_add); });
}

ACCESSCTL_API int section_dest_port_add(const char *section) {
    return guarded(
        [=] { return value_stage(section, "dest_port", g_rule.dest_port, section_proto_add); });
}

ACCESSCTL_API int section_proto_add(const char *section) {
    return guarded([=] { return proto_stage(section); });
}

ACCESSCTL_API int specified_chain(const char *section) {
    return guarded([=] { return chain_stage(section); });
}

}  // extern "C"
