// substitute-adaptation-server: runs the substitute adaptation server on
// 127.0.0.1 until interrupted and prints each request it gets and each
// connection it closes to make room.
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime.h"
#include "substitute_adaptation_server/adaptation_server.h"

namespace {

// How often the server's lines are taken while the output keeps up.
constexpr int kTakeMs = 100;
// After a stop, how long the output gets to take the last lines.
constexpr int kLastLinesMs = 500;

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: substitute-adaptation-server [--port N] [--table FILE]\n"
                 "           [--device VIDPID:HIDDID:MOUSE:KEYBOARD:LIKES:DISLIKES]...\n"
                 "Answers adaptation requests on 127.0.0.1 (port 5002 by default). Key texts\n"
                 "are 8 hex digits (vid and pid, hid and did); the rest decimal. A table file\n"
                 "holds one device per line with blanks between the six fields; # starts a\n"
                 "comment line.\n"
                 "Limits: at most %zu connections are open at once; a new one beyond that\n"
                 "closes the oldest, and a line says so. The table holds at most %zu devices;\n"
                 "when it is full, the device least recently queried, reported, confirmed or\n"
                 "rejected makes room. Requests whose key texts are not 8 lowercase hex digits\n"
                 "are refused. Bytes of a request that are not printable ASCII, and the\n"
                 "backslash, show as \\xNN. While nobody reads the output, at most %zu lines\n"
                 "wait and the rest are dropped and counted; a stop ends it within a second\n"
                 "all the same.\n",
                 SubstituteAdaptationServer::kMaxConnections, DeviceTable::kCapacity,
                 SubstituteAdaptationServer::kPendingLines);
}

bool readTable(const char* path, std::vector<StoredDevice>* devices) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "substitute-adaptation-server: cannot read %s\n", path);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    int badLine = 0;
    if (!parseDeviceTable(text.str(), devices, &badLine)) {
        std::fprintf(stderr, "substitute-adaptation-server: %s line %d is malformed\n", path,
                     badLine);
        return false;
    }
    return true;
}

// -1 to run the server with *options; else the status to exit with.
int readArguments(int argc, char** argv, AdaptServerOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        StoredDevice device;
        char* end = nullptr;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--port" && v) {
            errno = 0;
            const unsigned long port = std::strtoul(v, &end, 10);
            if (errno != 0 || *end != '\0' || end == v || port > 65535) {
                usage(stderr);
                return 2;
            }
            options->port = static_cast<uint16_t>(port);
        } else if (a == "--table" && v) {
            if (!readTable(v, &options->devices)) return 2;
        } else if (a == "--device" && v && parseDeviceFlag(v, &device)) {
            options->devices.push_back(device);
        } else {
            usage(stderr);
            return 2;
        }
        ++i;
    }
    return -1;
}

// Lines for the standard output, written only as far as it takes them
// without waiting: an output that nobody reads (a full pipe, a stopped
// terminal) can neither hold up the loop nor keep a stop from ending.
class Output {
public:
    bool empty() const { return written_ == text_.size(); }
    void add(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) text_ += line + '\n';
    }
    // Waits up to timeoutMs for the output to take something, and writes.
    void writeWithin(int timeoutMs) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (!empty() && ::poll(&p, 1, timeoutMs) > 0) writeSome();
    }
    // Once poll has found the output ready: what a pipe takes at once is
    // PIPE_BUF bytes at least, so a write of no more never waits.
    void writeSome() {
        const size_t size = std::min(text_.size() - written_, size_t{PIPE_BUF});
        const ssize_t n = ::write(STDOUT_FILENO, text_.data() + written_, size);
        if (n > 0) written_ += static_cast<size_t>(n);
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            dropped_ += unwritten();  // the output is gone
            written_ = text_.size();
        }
        if (empty()) {
            text_.clear();
            written_ = 0;
        }
    }
    uint64_t dropped() const { return dropped_; }

private:
    // Lines not written yet, with the one cut short, if any.
    size_t unwritten() const {
        return static_cast<size_t>(
            std::count(text_.begin() + static_cast<long>(written_), text_.end(), '\n'));
    }

    std::string text_;
    size_t written_ = 0;
    uint64_t dropped_ = 0;
};

// What the table holds, and why that is fewer than the devices given, if so.
std::vector<std::string> startLines(const SubstituteAdaptationServer& server,
                                    const std::vector<StoredDevice>& given) {
    const size_t kept = server.deviceCount();
    std::vector<std::string> lines{
        "substitute adaptation server on 127.0.0.1:" + std::to_string(server.port()) + " with " +
        std::to_string(kept) + (kept == 1 ? " device" : " devices") + "; Ctrl+C stops it"};
    if (given.size() <= kept) return lines;
    std::set<std::pair<std::string, std::string>> keys;
    for (const StoredDevice& d : given) keys.emplace(d.vidPidText, d.hidDidText);
    std::string why;
    if (keys.size() < given.size())
        why = std::to_string(given.size() - keys.size()) + " named a device given before";
    if (keys.size() > kept) {
        why += why.empty() ? "" : "; ";
        why += "the table holds " + std::to_string(DeviceTable::kCapacity) + " at most, so the " +
               std::to_string(keys.size() - kept) + " given least recently made room";
    }
    lines.push_back(std::to_string(given.size()) + " devices given, " + std::to_string(kept) +
                    " kept: " + why);
    return lines;
}

std::string closingLine(uint64_t dropped) {
    if (dropped == 0) return "stopped";
    return "stopped; " + std::to_string(dropped) + " lines dropped: the output did not take them";
}

}  // namespace

int main(int argc, char** argv) {
    AdaptServerOptions options;
    options.port = kAdaptServerPort;
    const int status = readArguments(argc, argv, &options);
    if (status >= 0) return status;
    // A stop is read from a descriptor by the loop below, never handled in
    // whichever thread it lands in: blocked before the server's thread
    // starts, which keeps the mask. Blocked before the server listens, too:
    // a peer may be answered at once, and a stop after that answer must
    // still show its line.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const int stopped = ::signalfd(-1, &stops, SFD_CLOEXEC);
    if (stopped < 0) {
        std::perror("substitute-adaptation-server: signalfd");
        return 1;
    }
    SubstituteAdaptationServer server(options);
    if (!server.ok()) {
        std::fprintf(stderr, "substitute-adaptation-server: cannot listen on 127.0.0.1:%u\n",
                     options.port);
        return 1;
    }
    Output out;
    out.add(startLines(server, options.devices));
    // Lines are taken here, not printed by the server's thread: a terminal
    // that falls behind never holds up the answers. While the output has
    // not taken the last ones, the server keeps the next in its bounded
    // queue and counts what falls beyond it.
    for (;;) {
        if (out.empty()) out.add(server.takeLines());
        // With nothing to write, the output is left out: an error on it
        // would wake every poll at once.
        pollfd p[2] = {{stopped, POLLIN, 0}, {out.empty() ? -1 : STDOUT_FILENO, POLLOUT, 0}};
        if (::poll(p, 2, kTakeMs) > 0 && p[0].revents != 0) break;
        if (p[1].revents != 0) out.writeSome();
    }
    // What came before the stop and then the closing line, as far as the
    // output takes them in time.
    out.add(server.takeLines());
    const uint64_t deadline = platform::monotonicMs() + kLastLinesMs;
    bool closed = false;
    for (uint64_t now = platform::monotonicMs(); now < deadline; now = platform::monotonicMs()) {
        if (out.empty() && closed) break;
        if (out.empty()) {
            out.add({closingLine(server.linesDropped() + out.dropped())});
            closed = true;
        }
        out.writeWithin(static_cast<int>(deadline - now));
    }
    return 0;
}
