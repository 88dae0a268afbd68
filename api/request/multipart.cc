// multipart/form-data bodies: plain fields into memory, file fields into upload files.
#include <fcgiapp.h>
#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/request/limits.hpp"
#include "api/request/request.h"
#include "tqio.hpp"
#include "tqowner.hpp"
#include "tqutil.h"

namespace {

constexpr size_t kLineSize = 1024;
constexpr size_t kDiskBuffer = 16384;
constexpr size_t kMemoryStart = 16384;
constexpr size_t kDerivedNameSize = 266;
constexpr size_t kPathSize = 4096;
constexpr const char *kParsingFailure = "(parsing failure)";

enum class Marker { none, next, last };

// Looks for the end of a value in the bytes read so far. buf holds the last len of
// them, total counts them all. On a marker, *value_len is the number of value bytes
// that stand in buf before it.
Marker find_marker(std::string_view b, const char *buf, size_t len, unsigned long long total,
                   size_t *value_len) {
    auto tail_is = [&](size_t from, std::string_view s) {
        return std::memcmp(buf + from, s.data(), s.size()) == 0;
    };
    auto kind = [&](size_t end) {  // the two bytes after B
        if (buf[end] == '\r' && buf[end + 1] == '\n') return Marker::next;
        if (buf[end] == '-' && buf[end + 1] == '-') return Marker::last;
        return Marker::none;
    };
    size_t m = b.size() + 4;  // CR LF B and two more
    if (len >= m && buf[len - m] == '\r' && buf[len - m + 1] == '\n' && tail_is(len - m + 2, b)) {
        Marker k = kind(len - 2);
        if (k != Marker::none) {
            *value_len = len - m;
            return k;
        }
    }
    if (total == b.size() + 2 && len == total && tail_is(0, b)) {
        *value_len = 0;
        return kind(len - 2);
    }
    return Marker::none;
}

// Reads one value from the stream through a window of kDiskBuffer bytes and hands sink(data,
// n) every byte that can no longer belong to the boundary after it (sink answers false to
// stop). At the end of the body the window's rest goes to the sink as well. The marker that
// ended the value; Marker::none when the body ended or the sink stopped first.
template <class Sink>
Marker stream_value(std::string_view b, FCGX_Stream *in, Sink &&sink) {
    char buf[kDiskBuffer];
    size_t len = 0;
    unsigned long long total = 0;
    const size_t keep = b.size() + 8;
    for (;;) {
        int c = FCGX_GetChar(in);
        if (c == EOF) break;
        buf[len++] = static_cast<char>(c);
        ++total;
        if (c == '\n' || c == '-') {
            size_t value_len = 0;
            if (Marker m = find_marker(b, buf, len, total, &value_len); m != Marker::none)
                return sink(buf, value_len) ? m : Marker::none;
        }
        if (len == kDiskBuffer - 1) {
            const size_t out = len - keep;
            if (!sink(buf, out)) return Marker::none;
            std::memmove(buf, buf + out, keep);
            len = keep;
        }
    }
    sink(buf, len);
    return Marker::none;
}

struct Part {
    std::string name, filename, content_type;
    bool has_filename = false;
};

// The field name of a Content-Disposition line: it is taken to begin with
// `Content-Disposition: form-data; name="` (38 characters) as browsers send it.
// A shorter line has no name.
void read_disposition(const char *line, Part &part) {
    constexpr size_t kNameAt = 38;
    size_t len = std::strlen(line);
    part.name.clear();
    if (len > kNameAt) {
        const char *start = line + kNameAt;
        const char *quote = std::strchr(start, '"');
        part.name.assign(start, quote ? static_cast<size_t>(quote - start) : std::strlen(start));
    }
    const char *fn = std::strstr(line, "; filename=\"");
    if (!fn) return;
    fn += 12;
    const char *quote = std::strchr(fn, '"');
    std::string name(fn, quote ? static_cast<size_t>(quote - fn) : std::strlen(fn));
    // Browsers on one system send the whole client path; keep the last component.
    size_t bs = name.rfind('\\');
    if (bs != std::string::npos) name.replace(0, bs + 1, bs + 1, ' ');
    trim_blanks(name.data());
    name.resize(std::strlen(name.c_str()));
    part.filename = name;
    part.has_filename = !name.empty();
}

// Reads header lines of one part. false when the input ended before the blank line.
bool read_part_headers(FCGX_Stream *in, Part &part) {
    char line[kLineSize];
    for (;;) {
        if (!FCGX_GetLine(line, static_cast<int>(sizeof line), in)) return false;
        trim_blanks(line);
        if (!*line) return true;
        if (strncasecmp(line, "Content-Disposition: ", 21) == 0) {
            read_disposition(line, part);
        } else if (strncasecmp(line, "Content-Type: ", 14) == 0) {
            std::string type(line + 14);
            trim_blanks(type.data());
            part.content_type = type.c_str();
        }
    }
}

void put_derived(param_list *list, const std::string &field, const char *suffix,
                 const char *value) {
    char name[kDerivedNameSize];
    std::snprintf(name, sizeof name, "%s%s", field.c_str(), suffix);
    param_list_put_str(list, name, value, false);
}

// The file parts this thread's decoder saved for its current request: field, device path.
thread_local std::vector<std::pair<std::string, std::string>> t_saved_uploads;

}  // namespace

extern "C" void request_forget_saved_uploads(void) {
    t_saved_uploads.clear();
}

extern "C" int request_saved_upload_is(const char *field, const char *path) {
    if (!field || !path) return 0;
    for (const auto &[f, p] : t_saved_uploads)
        if (f == field && p == path) return 1;
    return 0;
}

extern "C" char *save_multipart_value(const char *boundary_line, const char *base_dir,
                                      long long *length, bool *finished, FCGX_Stream *in) {
    *length = 0;
    if (!boundary_line || !base_dir || !in) {
        *finished = true;
        return nullptr;
    }
    std::string_view b(boundary_line);
    char device_path[kPathSize], real_path[kPathSize];
    int dn = std::snprintf(device_path, sizeof device_path, "%s/q_XXXXXX", base_dir);
    int rn = std::snprintf(real_path, sizeof real_path, "%s%s/q_XXXXXX", tq_sysroot(), base_dir);
    int fd = -1;
    if (dn > 0 && rn > 0 && static_cast<size_t>(dn) < sizeof device_path &&
        static_cast<size_t>(rn) < sizeof real_path)
        fd = mkostemp(real_path, O_CLOEXEC);
    if (fd < 0) {
        *finished = true;
        return nullptr;
    }
    tq::UniqueFd closer{fd};
    // Other programs of the device (flashing, plug-ins) read the saved file.
    fchmod(fd, 0644);
    std::memcpy(device_path + dn - 6, real_path + rn - 6, 6);

    unsigned long long written = 0;
    const Marker m = stream_value(b, in, [&](const char *data, size_t n) {
        if (!tq::write_all(fd, data, n)) return false;
        written += n;
        return true;
    });
    if (m == Marker::none) {
        *finished = true;
        return nullptr;
    }
    *length = static_cast<long long>(written);
    if (m == Marker::last) *finished = true;
    return strdup(device_path);
}

namespace {

// read_multipart_value with at most limit value bytes.
char *read_value(const char *boundary_line, size_t limit, long long *length, bool *finished,
                 FCGX_Stream *in) {
    *length = 0;
    if (!boundary_line || !in) {
        *finished = true;
        return nullptr;
    }
    std::string_view b(boundary_line);
    const size_t most = limit + b.size() + 6;
    size_t cap = kMemoryStart;
    auto *buf = static_cast<char *>(std::malloc(cap));
    size_t len = 0;
    while (buf) {
        int c = FCGX_GetChar(in);
        if (c == EOF) break;
        buf[len++] = static_cast<char>(c);
        if (c == '\n' || c == '-') {
            size_t value_len = 0;
            if (Marker m = find_marker(b, buf, len, len, &value_len); m != Marker::none) {
                if (value_len > limit) break;
                buf[value_len] = '\0';
                *length = static_cast<long long>(value_len);
                if (m == Marker::last) *finished = true;
                return buf;
            }
        }
        if (len == cap - 1) {
            // A field holds at most the limit (and its end marker) in memory; a longer
            // one is read no further, like a cut body.
            if (cap >= most) break;
            size_t want = cap * 2 < most ? cap * 2 : most;
            char *bigger = static_cast<char *>(std::realloc(buf, want));
            if (!bigger) std::free(buf);
            buf = bigger;
            cap = want;
        }
    }
    std::free(buf);
    *finished = true;
    return nullptr;
}

}  // namespace

extern "C" char *read_multipart_value(const char *boundary_line, long long *length, bool *finished,
                                      FCGX_Stream *in) {
    return read_value(boundary_line, REQ_MEMORY_LIMIT, length, finished, in);
}

extern "C" bool skip_multipart_value(const char *boundary_line, bool *finished, FCGX_Stream *in) {
    if (!boundary_line || !in) {
        *finished = true;
        return false;
    }
    const Marker m = stream_value(boundary_line, in, [](const char *, size_t) { return true; });
    if (m != Marker::next) *finished = true;
    return m != Marker::none;
}

extern "C" int parse_multipart(param_list *list, FCGX_Request *request) {
    if (!list || !request) return 0;
    const char *type = FCGX_GetParam("CONTENT_TYPE", request->envp);
    const char *at = type ? std::strstr(type, "boundary=") : nullptr;
    if (!at || std::strlen(at + 9) >= 250) return 0;
    char boundary[256];
    bounded_copy(boundary, at + 9, sizeof boundary);
    unquote(trim_blanks(boundary), '"', '"');

    try {
        const std::string b = std::string("--") + boundary;
        FCGX_Stream *in = request->in;

        char line[kLineSize];
        for (;;) {
            if (!FCGX_GetLine(line, static_cast<int>(sizeof line), in)) return 0;
            trim_blanks(line);
            if (!*line) continue;
            if (b == line) break;
            return 0;
        }

        std::string base;
        const char *base_opt =
            list->upload_options ? param_list_get_str(list, Q_UPLOAD_BASEPATH) : nullptr;
        if (base_opt) base = base_opt;

        int count = 0;
        bool finished = false;
        while (!finished) {
            Part part;
            bool complete = read_part_headers(in, part);
            if (part.name.empty()) {
                // Nothing to store; at the end of input there is nothing more to read.
                if (!complete) break;
                continue;
            }
            // Every part is a member; a file part that is kept adds four derived ones.
            if (!request::admit_field(list, part.name.size())) break;
            long long value_len = 0;
            bool obtained = false;
            char *saved = nullptr;
            if (part.has_filename && list->discard_files) {
                skip_multipart_value(b.c_str(), &finished, in);
                ++count;
                continue;
            }
            if (part.has_filename && base_opt) {
                saved = save_multipart_value(b.c_str(), base.c_str(), &value_len, &finished, in);
                obtained = saved != nullptr;
                param_list_put_str(list, part.name.c_str(), saved ? saved : kParsingFailure, false);
            } else {
                char *bytes =
                    read_value(b.c_str(), REQ_MEMORY_LIMIT - list->held, &value_len, &finished, in);
                obtained = bytes != nullptr && value_len < INT_MAX;
                if (obtained) list->held += static_cast<size_t>(value_len);
                if (obtained)
                    param_list_put(list, part.name.c_str(), bytes, static_cast<int>(value_len) + 1,
                                   false);
                else
                    param_list_put_str(list, part.name.c_str(), kParsingFailure, false);
                std::free(bytes);
            }
            if (part.has_filename && obtained) {
                put_derived(list, part.name, ".length", std::to_string(value_len).c_str());
                put_derived(list, part.name, ".filename", part.filename.c_str());
                put_derived(list, part.name, ".contenttype", part.content_type.c_str());
                if (saved) {
                    put_derived(list, part.name, ".savepath", saved);
                    t_saved_uploads.emplace_back(part.name, saved);
                }
            }
            std::free(saved);
            ++count;
        }
        return count;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
