// Plug-in reloads release what the previous load held (the sanitizer build's leak check
// at exit is the other half of this test).
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdlib.h>

#include <filesystem>

#include "api/core/core.h"

namespace fs = std::filesystem;

namespace {

TEST(PluginReload, EveryReloadReplacesTheListAndTheLastDeinitLeavesNothing) {
    char pattern[] = "/tmp/core-plugins-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "usr/lib/tq");
    for (const char *name : {"tqtest_a.so", "tqtest_b.so"})
        fs::copy_file(fs::path(TQ_TEST_PLUGIN_DIR) / name, root / "usr/lib/tq" / name);
    setenv("TQ_SYSROOT", root.c_str(), 1);

    for (int i = 0; i < 3; ++i) {
        api_custom_lib_init();
        api_handler_t h = get_custom_api_by_path("/test/b");
        ASSERT_NE(h, nullptr);
        json_object *in = json_object_new_object();
        json_object *out = json_object_new_object();
        EXPECT_EQ(h(in, out), 0);
        EXPECT_STREQ(json_object_to_json_string_ext(out, JSON_C_TO_STRING_PLAIN), "{\"from\":\"b\"}");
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

    unsetenv("TQ_SYSROOT");
    fs::remove_all(root);
}

}  // namespace
