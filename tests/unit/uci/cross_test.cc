// Our `uci` command and the device's on one root: changes staged by either are shown and
// committed by the other.
#include "uci_test_util.hpp"

namespace {

class Cross : public RootTest {};

TEST_F(Cross, Placeholder) {
    SUCCEED();
}

}  // namespace
