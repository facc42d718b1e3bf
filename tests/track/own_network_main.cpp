// A main() for test programs that start in a network namespace of their own,
// before any thread, so that the monitor's fixed port is theirs alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "own_network.h"

namespace track_test {
bool ownNetwork = false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string why;
    track_test::ownNetwork = track_test::enterOwnNetwork(&why);
    if (!track_test::ownNetwork) std::printf("tests that bind port 6688 skip: %s\n", why.c_str());
    return RUN_ALL_TESTS();
}
