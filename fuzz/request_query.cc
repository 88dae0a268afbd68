// Query strings and cookie headers: splitting, trimming, url-decoding, and the text helpers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/request/request.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char seps[] = {'&', ';', '=', '%'};
    const char sep = seps[data[0] & 3];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *c = text.c_str();  // up to the first zero byte, as the headers arrive

    std::string d(c);
    int n = url_decode(d.data());
    check(n >= 0 && static_cast<size_t>(n) <= std::strlen(c));
    check(d.c_str()[n] == '\0');

    ParamListPtr list(param_list_create());
    parse_query(list.get(), c, sep);
    int seen = 0;
    for (param_entry *e = list->first; e; e = e->next, ++seen) {
        check(e->size >= 1 && e->value[e->size - 1] == '\0');
        check(std::strlen(e->value) < static_cast<size_t>(e->size));
    }
    check(seen == list->count);

    std::string w(c);
    char *word = cut_word(w.data(), sep);
    check(word && std::strlen(word) + std::strlen(w.c_str()) <= std::strlen(c));
    std::free(word);

    std::string t(c);
    trim_blanks(t.data());
    unquote(t.data(), '"', '"');

    char small[8];
    bounded_copy(small, c, sizeof small);
    check(std::strlen(small) < sizeof small);
    return 0;
}
