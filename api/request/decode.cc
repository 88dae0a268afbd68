// Cookies, url-encoded bodies and query strings into the parameter list.
#include <fcgiapp.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "api/request/limits.hpp"
#include "api/request/request.h"
#include "tqowner.hpp"

namespace {

// Value of one escape digit, as the web interface has always decoded it: no check that
// the character is a hexadecimal digit.
int escape_digit(char ch) {
    // The signed cast sends bytes from 0x80 up to the first branch whether or not plain char is
    // signed. Clearing 0x20 folds lower case to upper, so 'a' (0x61) becomes 0x41 and gives 10, as
    // 'A' does.
    auto c = static_cast<signed char>(ch);
    if (c < 'A') return c - '0';
    return (c & ~0x20) - 'A' + 10;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char *param(FCGX_Request *request, const char *name) {
    return request ? FCGX_GetParam(name, request->envp) : nullptr;
}

char *copy_text(const char *text) {
    return text ? strdup(text) : nullptr;
}

// The body as text: at most n bytes, fewer when the stream ends first. The buffer grows
// with what actually arrives, so a CONTENT_LENGTH alone cannot reserve memory.
char *read_body(FCGX_Stream *in, size_t n) {
    // One byte beyond the text is kept for the terminating zero: n = 100 allocates 101, and a 1
    // MiB limit starts at 65537.
    size_t cap = (n < 65536 ? n : 65536) + 1;
    auto *buf = static_cast<char *>(std::malloc(cap));
    if (!buf) return nullptr;
    size_t len = 0;
    while (in && len < n) {
        int c = FCGX_GetChar(in);
        if (c == EOF) break;
        // Grows once only the zero's place is left. Doubling from 65537 is cut to n + 1, so the
        // zero written after the loop fits.
        if (len + 1 == cap) {
            size_t want = cap > SIZE_MAX / 2 ? SIZE_MAX : cap * 2;
            if (want - 1 > n) want = n + 1;
            auto *bigger = static_cast<char *>(std::realloc(buf, want));
            // A failed realloc leaves the old block allocated, so it is freed here; the part
            // already read is given up with it.
            if (!bigger) {
                std::free(buf);
                return nullptr;
            }
            buf = bigger;
            cap = want;
        }
        buf[len++] = static_cast<char>(c);
    }
    buf[len] = '\0';
    return buf;
}

}  // namespace

// Decodes within the same buffer, since three input characters become one byte and out cannot
// overtake in. "%00" writes a real zero: "a%00b" returns 3 although strlen then sees 1.
extern "C" int url_decode(char *text) {
    if (!text) return 0;
    char *out = text;
    for (const char *in = text; *in;) {
        if (*in == '+') {
            *out++ = ' ';
            ++in;
        } else if (*in == '%' && in[1] && in[2]) {
            // "%2F" gives 16 * 2 + 15 = 47, a slash. Other characters can exceed a byte, hence the
            // mask below: "%zz" gives 595, kept as 83.
            int v = 16 * escape_digit(in[1]) + escape_digit(in[2]);
            *out++ = static_cast<char>(v & 0xff);
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
    return static_cast<int>(out - text);
}

extern "C" char *cut_word(char *text, char stop) {
    if (!text) return nullptr;
    const char *found = std::strchr(text, stop);
    size_t n = found ? static_cast<size_t>(found - text) : std::strlen(text);
    char *word = strndup(text, n);
    // Returning before the move leaves text whole when the copy fails.
    if (!word) return nullptr;
    // Steps over the stop character, or stays on the terminating zero when there was none, which
    // leaves text empty.
    const char *rest = text[n] ? text + n + 1 : text + n;
    std::memmove(text, rest, std::strlen(rest) + 1);
    return word;
}

extern "C" char *trim_blanks(char *text) {
    if (!text) return text;
    size_t len = std::strlen(text);
    while (len && is_blank(text[len - 1])) --len;
    // Cutting the tail first bounds the search from the front: a text of blanks alone has len 0 by
    // now and start stays 0.
    text[len] = '\0';
    size_t start = 0;
    while (start < len && is_blank(text[start])) ++start;
    if (start) std::memmove(text, text + start, len - start + 1);
    return text;
}

extern "C" char *unquote(char *text, char first, char last) {
    if (!text) return text;
    size_t len = std::strlen(text);
    // Needing two characters keeps a lone quote from counting as both its own start and end.
    if (len >= 2 && text[0] == first && text[len - 1] == last) {
        std::memmove(text, text + 1, len - 2);
        text[len - 2] = '\0';
    }
    return text;
}

extern "C" char *bounded_copy(char *dst, const char *src, size_t size) {
    if (!dst || size == 0) return dst;
    // strnlen looks at no more than size - 1 bytes, so a longer src is cut. A null src yields an
    // empty text.
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

// Same result as cutting words off the front of a copy, without moving the rest of the
// text once per parameter (which grows with the square of the body's size).
extern "C" param_list *parse_query(param_list *list, const char *text, char sep) {
    if (!list || !text) return list;
    try {
        std::string_view rest(text);
        std::string name, value;
        while (!rest.empty()) {
            // An empty word between two separators still becomes an entry with empty name and
            // value, while a trailing separator adds none: "a=1&&b&" gives three entries.
            size_t end = rest.find(sep);
            std::string_view word = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

            // Splitting comes before decoding, so an escaped "%3D" or "%26" stays data. Only the
            // first '=' counts: "t=a=b" has the value "a=b".
            size_t eq = word.find('=');
            name.assign(word.substr(0, eq));
            value.assign(eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1));
            // These helpers shorten the text by moving its zero, not the string's size(), so later
            // steps must go through c_str(). Trimming handles the blank in cookies such as "a=1;
            // b=2"; as it precedes decoding, a blank written as "+" or "%20" stays in the name.
            trim_blanks(name.data());
            url_decode(name.data());
            url_decode(value.data());
            if (!request::admit_field(list, std::strlen(name.c_str()) + std::strlen(value.c_str())))
                break;
            // Repeated names are all kept, and param_list_get_str returns the first, so a cookie
            // takes precedence over a body field or query parameter of the same name.
            param_list_put_str(list, name.c_str(), value.c_str(), false);
        }
    } catch (const std::bad_alloc &) {
        // What was decoded so far stays; the rest is missing, as for a refused put.
    }
    return list;
}

extern "C" char *get_query(int kind, FCGX_Request *request) {
    switch (kind) {
        case REQ_COOKIE:
            return copy_text(param(request, "HTTP_COOKIE"));
        case REQ_QUERY_STRING: {
            const char *qs = param(request, "QUERY_STRING");
            if (!qs) return nullptr;
            const char *uri = param(request, "REQUEST_URI");
            // An empty QUERY_STRING falls back to what follows '?' in REQUEST_URI, so "/x?a=1"
            // yields "a=1". An absent one has already returned null.
            if (*qs == '\0' && uri) {
                const char *mark = std::strchr(uri, '?');
                return copy_text(mark ? mark + 1 : "");
            }
            return copy_text(qs);
        }
        case REQ_BODY: {
            const char *method = param(request, "REQUEST_METHOD");
            const char *length = param(request, "CONTENT_LENGTH");
            if (!method || std::strcmp(method, "POST") != 0 || !length) return nullptr;
            // Text without digits converts to 0 and gives an empty body, not null. A number too
            // large saturates at LLONG_MAX and is then cut to the limit.
            long long n = std::strtoll(length, nullptr, 10);
            if (n < 0) return nullptr;
            // What lies beyond the limit is left unread, as if the body ended there.
            size_t limit = static_cast<unsigned long long>(n) >= REQ_MEMORY_LIMIT
                               ? REQ_MEMORY_LIMIT
                               : static_cast<size_t>(n);
            return read_body(request->in, limit);
        }
        default:
            return nullptr;
    }
}

namespace {

void parse_source(param_list *list, FCGX_Request *request, int kind, char sep) {
    // parse_query copies what it stores, so the raw text is needed only during this call.
    tq::MallocText text(get_query(kind, request));
    if (text) parse_query(list, text.get(), sep);
}

}  // namespace

extern "C" param_list *parse_request_sources(param_list *list, FCGX_Request *request, int sources) {
    if (!list) list = param_list_create();
    if (!list) return nullptr;

    if (sources & REQ_COOKIE) parse_source(list, request, REQ_COOKIE, ';');
    if (sources & REQ_BODY) {
        // Runs before the content type is looked at, so uploads recorded for this thread's
        // previous request are dropped even when the new body is not multipart.
        request_forget_saved_uploads();
        const char *type = param(request, "CONTENT_TYPE");
        if (!type) type = "";
        // Only the prefix is compared, letting a suffix such as "; charset=utf-8" through. A body
        // of a type other than these two is left unread.
        if (std::strncmp(type, "application/x-www-form-urlencoded", 33) == 0)
            parse_source(list, request, REQ_BODY, '&');
        else if (std::strncmp(type, "multipart/form-data", 19) == 0)
            parse_multipart(list, request);
    }
    if (sources & REQ_QUERY_STRING) parse_source(list, request, REQ_QUERY_STRING, '&');
    return list;
}

extern "C" param_list *parse_request(param_list *list, FCGX_Request *request) {
    return parse_request_sources(list, request, REQ_ALL);
}
