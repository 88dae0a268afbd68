// Time per guci2_get call, in process: bench_guci [count] [key]
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "tqutil.h"

namespace {

// Times the same key lookup in two loops of count calls, first with a context made and freed
// around every read, then with one context kept for the whole loop, and prints the mean
// microseconds per call of both.
double now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char **argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 10000;
    const char *key = argc > 2 ? argv[2] : "network.lan.ipaddr";
    // atol gives 0 for text that is no number, and count divides both sums, so it must be at least
    // 1.
    if (count <= 0) count = 1;
    char out[256];

    // As a request handler does it: a context of its own for each read.
    double start = now_us();
    for (long i = 0; i < count; ++i) {
        uci_context *ctx = guci2_init();
        if (!ctx || guci2_get(ctx, key, out, sizeof out) != 0) {
            std::fprintf(stderr, "bench_guci: %s not found\n", key);
            return 1;
        }
        guci2_free(ctx);
    }
    double fresh = (now_us() - start) / static_cast<double>(count);

    // Made before the clock restarts, so the second figure leaves out guci2_init, which the first
    // one includes.
    uci_context *ctx = guci2_init();
    start = now_us();
    for (long i = 0; i < count; ++i) guci2_get(ctx, key, out, sizeof out);
    double warm = (now_us() - start) / static_cast<double>(count);
    guci2_free(ctx);

    std::printf("guci2_get, new context per call: %.2f us/call\n", fresh);
    std::printf("guci2_get, one loaded context:   %.3f us/call\n", warm);
    return 0;
}
