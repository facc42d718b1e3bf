// A main() for test programs whose tests bind fixed ports (the monitor's
// 6688): the whole program moves into a network namespace of its own before
// any thread starts, so those ports collide with nothing on the machine and
// no datagram can leave it.
#include <gtest/gtest.h>

#include "private_network.h"

namespace probe_test {
std::string isolation;
}  // namespace probe_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    probe_test::isolation = probe_test::enterPrivateNetwork();
    return RUN_ALL_TESTS();
}
