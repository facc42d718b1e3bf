// Runs a piece of a test in a child process inside a network namespace of
// its own (unshare -n), so that it can change the loopback's ICMP settings,
// take it down or bind fixed ports without touching the machine's network.
// The child's result travels back as text, with what it wrote to standard
// output.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace probe_test {

struct PrivateNetwork {
    bool loopbackUp = true;
    // Settings under /proc/sys/net/ipv4 of the new namespace, e.g.
    // {"icmp_echo_ignore_all", "1"}.
    std::vector<std::pair<std::string, std::string>> sysctls;
};

struct ChildOutcome {
    std::string skipped;  // non-empty: the machine refused the namespace
    int exitStatus = -1;  // 0 when the body returned
    std::string result;   // what the body returned
    std::string out;      // what the child wrote to standard output
};

ChildOutcome runInPrivateNetwork(const PrivateNetwork& network,
                                 const std::function<std::string()>& body);

// Moves the whole calling process into a network namespace of its own with
// the loopback up, for test programs whose every test binds fixed ports:
// call it first thing in main(), before any thread starts (a namespace is
// a thread's own). Empty on success, else why the machine refused.
std::string enterPrivateNetwork();

// Set by private_network_main before any test runs: empty when the program is
// in its own namespace, else why the machine refused it. Tests that bind a
// fixed port skip unless it is empty.
extern std::string isolation;

// Whether this process may open a raw ICMP socket.
bool rawSocketsAllowed();

}  // namespace probe_test
