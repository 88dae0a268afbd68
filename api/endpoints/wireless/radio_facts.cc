// The kept radio facts. Eight workers share them under one lock, held only to look up or
// store a text, never while a tool runs.
#include "api/endpoints/wireless/radio_facts.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/endpoints/common/run.hpp"
#include "tqpath.hpp"

namespace wireless {

namespace {

bool operator==(const RadioFacts::Stamp &a, const RadioFacts::Stamp &b) {
    return a.config == b.config && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
           a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
           a.netdevs == b.netdevs;
}

std::mutex g_lock;
std::optional<RadioFacts::Stamp> g_stamp;  // the state the kept texts belong to
// The kept texts by the command that printed them: "iw list" and one a radio, so a list to
// search.
std::vector<std::pair<std::string, std::string>> g_texts;

const std::string *kept_text(const std::string &name) {
    for (const auto &[command, text] : g_texts)
        if (command == name) return &text;
    return nullptr;
}

// The tool's output for this stamp: kept, or printed now and kept when the stamp is still
// the newest one seen.
std::string fact(const RadioFacts::Stamp &stamp, std::initializer_list<std::string> command,
                 const std::string &name) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_stamp || !(*g_stamp == stamp)) {
            g_stamp = stamp;
            g_texts.clear();
        }
        if (const std::string *kept = kept_text(name)) return *kept;
    }
    std::string text = endpoints::run_capture(command);
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_stamp && *g_stamp == stamp && !kept_text(name)) g_texts.emplace_back(name, text);
    return text;
}

}  // namespace

RadioFacts::RadioFacts() {
    struct stat st;
    if (::stat(tq_root_path("/etc/config/wireless").c_str(), &st) == 0) {
        stamp_.config = true;
        stamp_.dev = st.st_dev;
        stamp_.ino = st.st_ino;
        stamp_.size = st.st_size;
        stamp_.mtime = st.st_mtim;
    }
    stamp_.netdevs = endpoints::wireless_netdevs();
}

std::string RadioFacts::iw_list() const {
    return fact(stamp_, {"iw", "list"}, "iw list");
}

std::string RadioFacts::htmodelist(int radio) const {
    const std::string name = "radio" + std::to_string(radio);
    return fact(stamp_, {"iwinfo", name, "htmodelist"}, name + " htmodelist");
}

}  // namespace wireless
