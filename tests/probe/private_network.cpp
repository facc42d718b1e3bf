/*
 * Runs test code inside a fresh network namespace. runInPrivateNetwork forks, and the child
 * unshares its network, raises the loopback if asked and writes the requested sysctls. The child
 * then points standard output at one pipe, runs the body, writes the body's string into another
 * pipe and exits. A setup failure comes back as a result starting with "SKIP:", which the parent
 * moves into skipped. enterPrivateNetwork does the unshare and loopback steps for the calling
 * process itself.
 */
#include "private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace probe_test {
namespace {

std::string readAll(int fd) {
    std::string text;
    char chunk[512];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // End of file comes only once every write end is closed, so a caller must close its own
        // copy first.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool setLoopbackUp() {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read, IFF_UP is added and they are written back; the write is skipped if the
    // read failed.
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return ok;
}

bool writeSysctl(const std::string& name, const std::string& value) {
    std::string path = "/proc/sys/net/ipv4/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A single write must take the whole value, or the setting counts as failed.
    bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    ::close(fd);
    return ok;
}

// In the child: the namespace, then the body. Never returns.
[[noreturn]] void child(const PrivateNetwork& network, const std::function<std::string()>& body,
                        int resultFd, int outFd) {
    std::string result;
    // The unshare comes first so that the loopback and sysctls changed below belong to the new
    // namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        result = std::string("SKIP:unshare(CLONE_NEWNET) refused: ") + std::strerror(errno);
    } else if (network.loopbackUp && !setLoopbackUp()) {
        result = "SKIP:cannot bring the loopback up";
    } else {
        for (const auto& [name, value] : network.sysctls) {
            // The first setting refused stops the loop and becomes the skip reason.
            if (!writeSysctl(name, value)) {
                result = "SKIP:cannot set net.ipv4." + name;
                break;
            }
        }
    }
    if (result.empty()) {
        // Flushing before and after the body sends its output, and only its, to outFd; the _exit
        // below flushes no stdio buffers.
        std::fflush(stdout);
        ::dup2(outFd, STDOUT_FILENO);
        result = body();
        std::fflush(stdout);
    }
    writeAll(resultFd, result);
    ::_exit(0);
}

}  // namespace

ChildOutcome runInPrivateNetwork(const PrivateNetwork& network,
                                 const std::function<std::string()>& body) {
    ChildOutcome outcome;
    int resultPipe[2];
    int outPipe[2];
    if (::pipe2(resultPipe, O_CLOEXEC) != 0) return outcome;
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return outcome;
    // Flushed before the fork so pending output is not written twice, once by each process.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(resultPipe[0]);
        ::close(outPipe[0]);
        // child never returns. The parent then closes its own write ends, without which readAll
        // would never see end of file.
        child(network, body, resultPipe[1], outPipe[1]);
    }
    ::close(resultPipe[1]);
    ::close(outPipe[1]);
    // Small amounts both: neither pipe fills while the other is read.
    outcome.result = readAll(resultPipe[0]);
    outcome.out = readAll(outPipe[0]);
    ::close(resultPipe[0]);
    ::close(outPipe[0]);
    int status = 0;
    // If fork failed, pid is negative, both reads end at once and exitStatus stays -1, as it does
    // for a child killed by a signal.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    // A body may also return a "SKIP:" text of its own; the five-character prefix is dropped.
    if (outcome.result.rfind("SKIP:", 0) == 0) outcome.skipped = outcome.result.substr(5);
    return outcome;
}

std::string enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) refused: ") + std::strerror(errno);
    if (!setLoopbackUp()) return "cannot bring the loopback up";
    return {};
}

bool rawSocketsAllowed() {
    int s = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0) return false;
    ::close(s);
    return true;
}

}  // namespace probe_test
