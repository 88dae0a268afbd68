// Real tool outputs of the fixtures (tests/fixtures/tool-output), read whole. Needs
// TQ_TOOL_OUTPUT_DIR from the test's build.
#ifndef TQ_TEST_TOOL_OUTPUT_HPP
#define TQ_TEST_TOOL_OUTPUT_HPP

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string tool_output(const std::string &name) {
    std::ifstream in(std::string(TQ_TOOL_OUTPUT_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#endif
