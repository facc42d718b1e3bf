// The monitor tests' main(): the whole program moves into a network
// namespace of its own before any thread starts, so that the fixed port
// 6688 that the listener binds collides with nothing on the machine.
#include <gtest/gtest.h>

#include "monitor_fixture.h"
#include "private_network.h"

namespace monitor_test {
std::string isolation;
}  // namespace monitor_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    monitor_test::isolation = probe_test::enterPrivateNetwork();
    return RUN_ALL_TESTS();
}
