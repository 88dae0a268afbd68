// Plug-in reloads release what the previous load held (the sanitizer build's leak check
// at exit is the other half of this test).
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <pthread.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>

#include "test_root.hpp"

#include "api/core/core.h"

namespace fs = std::filesystem;

namespace {

// A private root whose plug-in directory holds copies of the named test plug-ins.
fs::path install_plugins(const TestRoot &root, std::initializer_list<const char *> names) {
    const fs::path dir = root.at("/usr/lib/tq");
    fs::create_directories(dir);
    for (const char *name : names) fs::copy_file(fs::path(TQ_TEST_PLUGIN_DIR) / name, dir / name);
    return root.dir();
}

TEST(PluginReload, EveryReloadReplacesTheListAndTheLastDeinitLeavesNothing) {
    TestRoot sysroot;
    const fs::path root = install_plugins(sysroot, {"tqtest_a.so", "tqtest_b.so"});

    for (int i = 0; i < 3; ++i) {
        api_custom_lib_init();
        api_handler_t h = get_custom_api_by_path("/test/b");
        ASSERT_NE(h, nullptr);
        json_object *in = json_object_new_object();
        json_object *out = json_object_new_object();
        EXPECT_EQ(h(in, out), 0);
        EXPECT_STREQ(json_object_to_json_string_ext(out, JSON_C_TO_STRING_PLAIN),
                     "{\"from\":\"b\"}");
        json_object_put(in);
        json_object_put(out);
    }
    fs::remove(root / "usr/lib/tq/tqtest_b.so");
    api_custom_lib_init();
    EXPECT_EQ(get_custom_api_by_path("/test/b"), nullptr);
    EXPECT_NE(get_custom_api_by_path("/test/a"), nullptr);
    api_custom_lib_deinit();
    EXPECT_EQ(g_list_api_custom_dispatcher, nullptr);
    EXPECT_EQ(get_custom_api_by_path("/test/a"), nullptr);
}

// A worker the watchdog cancelled while it waited for the plug-in lock goes on to reload
// with the cancel pending; plug-in set-up code may pass a cancellation point.
void *reload_with_cancel_pending(void *) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_cancel(pthread_self());
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    api_custom_lib_init();
    pthread_testcancel();
    return nullptr;
}

TEST(PluginReload, APendingCancelTakesEffectOnlyAfterTheReloadIsComplete) {
    TestRoot sysroot;
    install_plugins(sysroot, {"tqtest_ctor.so", "tqtest_b.so"});

    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, reload_with_cancel_pending, nullptr), 0);
    void *result = nullptr;
    pthread_join(t, &result);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_NE(get_custom_api_by_path("/test/ctor"), nullptr);
    EXPECT_NE(get_custom_api_by_path("/test/b"), nullptr);
    // Nothing was left locked: the next reload goes through.
    api_custom_lib_init();
    EXPECT_NE(get_custom_api_by_path("/test/b"), nullptr);
    api_custom_lib_deinit();
}

}  // namespace
