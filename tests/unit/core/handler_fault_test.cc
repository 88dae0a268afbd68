// A handler that fails inside answers the one fault code, whatever the path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <json-c/json.h>

#include <stdexcept>
#include <string>

#include "test_root.hpp"

#include "api/core/api_table.hpp"
#include "api/core/internal.hpp"
#include "tqowner.hpp"
#include "tqutil.h"

namespace {

std::string answer(json_object *output) {
    return json_object_to_json_string_ext(output, JSON_C_TO_STRING_PLAIN);
}

// The documented answers a fault must never look like: success, "not logged in", and
// every code a handler gives itself.
// Needs the fault injection of test builds: without it every handler would really run.
TEST(HandlerFault, EveryBuiltInEntryPointThatFailsInsideAnswersInternalErrorAlone) {
#ifndef TQ_TEST_HOOKS
    GTEST_SKIP() << "the target build has no fault injection";
#else
    TestRoot root;  // whatever runs, it runs on a root of its own
    size_t count = 0;
    const ApiTableRow *rows = api_builtin_table(&count);
    ASSERT_GT(count, 78u);  // the 78 built-ins, then this router's own rows
    for (size_t i = 0; i < count; ++i) {
        if (!rows[i].handler) continue;
        ASSERT_EQ(setenv("TQ_FAULT_PATH", rows[i].path, 1), 0);
        tq::JsonPtr input(json_object_new_object()), output(json_object_new_object());
        gjson_add_string(input.get(), "REMOTE_ADDR", "192.168.8.100");
        const int code = rows[i].handler(input.get(), output.get());
        // A handler that ran for real must not be followed by the others.
        ASSERT_EQ(code, -500) << rows[i].path;
        EXPECT_EQ(answer(output.get()), R"({"msg":"internal error"})") << rows[i].path;
    }
    unsetenv("TQ_FAULT_PATH");
#endif
}

TEST(HandlerFault, WhatAHandlerAddedBeforeItFailedIsDropped) {
    struct Case {
        const char *name;
        api_handler_t handler;
    } cases[] = {
        {"std::exception",
         [](json_object *, json_object *out) -> int {
             gjson_add_string(out, "half", "done");
             gjson_add_int(out, "count", 3);
             throw std::runtime_error("disk gone");
         }},
        {"anything else",
         [](json_object *, json_object *out) -> int {
             gjson_add_string(out, "msg", "wrong key");
             throw 42;
         }},
    };
    for (const Case &c : cases) {
        tq::JsonPtr input(json_object_new_object()), output(json_object_new_object());
        EXPECT_EQ(core::call_handler(c.handler, "/test/fault", input.get(), output.get()), -500)
            << c.name;
        EXPECT_EQ(answer(output.get()), R"({"msg":"internal error"})") << c.name;
    }
}

}  // namespace
