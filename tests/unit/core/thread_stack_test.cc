// The stack a thread gets without a size of its own: the workers' and the sweeper's. The
// device's musl gives 128 KiB; the musl build is linked to give the same.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace {

[[maybe_unused]] void *stack_size_of_self(void *out) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, static_cast<std::size_t *>(out));
        pthread_attr_destroy(&attr);
    }
    return nullptr;
}

TEST(ThreadStack, AThreadWithoutAStackSizeGetsTheDevicesOnMusl) {
#if defined(__GLIBC__)
    GTEST_SKIP() << "glibc sizes thread stacks by the stack limit";
#else
    pthread_attr_t attr;
    std::size_t requested = 0;
    pthread_attr_init(&attr);
    pthread_attr_getstacksize(&attr, &requested);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(requested, 128u * 1024);
    // What the thread has: that stack, and musl's thread data beside it (a few KiB).
    std::size_t size = 0;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, stack_size_of_self, &size), 0);
    pthread_join(t, nullptr);
    EXPECT_GE(size, 128u * 1024);
    EXPECT_LT(size, 136u * 1024);
#endif
}

}  // namespace
