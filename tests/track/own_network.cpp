/*
 * Moves the process into a new network namespace, then raises its loopback through a throwaway
 * datagram socket, giving the failing step in `why`.
 */
#include "own_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace track_test {

bool enterOwnNetwork(std::string* why) {
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = std::string("unshare(CLONE_NEWNET) refused: ") + std::strerror(errno);
        return false;
    }
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    // Flags are read before they are written, so raising IFF_UP keeps whatever else is set.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (s >= 0) ::close(s);
    if (!up) *why = "cannot bring the loopback up";
    return up;
}

}  // namespace track_test
