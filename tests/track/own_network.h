// Moves the whole test process into a network namespace of its own (unshare
// -n) with the loopback up, before it starts any thread: the monitor's fixed
// port 6688 is then bound there and collides with nothing on the machine,
// and no datagram can leave it.
#pragma once

#include <string>

namespace track_test {

// False, with the reason in `why`, when the machine refused the namespace.
bool enterOwnNetwork(std::string* why);

// Set by the main() of own_network_main before any test runs: whether the
// process is in its own namespace. Tests that bind a fixed port skip if not.
extern bool ownNetwork;

}  // namespace track_test
