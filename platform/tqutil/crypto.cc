// Session tokens from the kernel's random source and SHA-256 digests as hexadecimal text.
#include <fcntl.h>
#include <mbedtls/sha256.h>
#include <mbedtls/version.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.hpp"
#include "tqutil.h"

namespace {

constexpr size_t kTokenBytes = 32;  // 256 bits, 64 hex characters

// Fills buf completely from the kernel's generator; false when it cannot.
bool random_bytes(unsigned char *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(buf + got, n - got, 0);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == ENOSYS) break;  // kernels older than 3.17
        return false;
    }
    if (got == n) return true;
    tq::UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    while (got < n) {
        ssize_t r = ::read(fd.get(), buf + got, n - got);
        if (r > 0)
            got += static_cast<size_t>(r);
        else if (!(r < 0 && errno == EINTR))
            return false;
    }
    return true;
}

void to_hex(const unsigned char *bytes, size_t n, char *out) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    out[2 * n] = '\0';
}

}  // namespace

extern "C" char *generate_token(void) {
    unsigned char bytes[kTokenBytes];
    if (!random_bytes(bytes, sizeof bytes)) return nullptr;
    char *token = static_cast<char *>(std::malloc(2 * kTokenBytes + 1));
    if (token) to_hex(bytes, sizeof bytes, token);
    return token;
}

extern "C" int sha256(const char *text, char *out) {
    if (!text || !out) return -1;
    unsigned char digest[32];
    const auto *input = reinterpret_cast<const unsigned char *>(text);
#if MBEDTLS_VERSION_MAJOR >= 3
    int rc = mbedtls_sha256(input, std::strlen(text), digest, 0);
#else
    int rc = mbedtls_sha256_ret(input, std::strlen(text), digest, 0);
#endif
    if (rc != 0) return -1;
    to_hex(digest, sizeof digest, out);
    return 0;
}
