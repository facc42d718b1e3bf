// substitute-adaptation-server: runs the substitute adaptation server on
// 127.0.0.1 until interrupted and prints each request it gets and each
// connection it closes to make room.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/program_output.h"
#include "substitute_adaptation_server/adaptation_server.h"

namespace {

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
                 "backslash, show as \\xNN. Answering comes before printing: while nobody\n"
                 "reads the output, at most %zu lines wait and the rest are dropped and\n"
                 "counted, and once its reader has gone every line is. A stop ends it within a\n"
                 "second whatever its output does.\n",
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

}  // namespace

int main(int argc, char** argv) {
    AdaptServerOptions options;
    options.port = kAdaptServerPort;
    const int status = readArguments(argc, argv, &options);
    if (status >= 0) return status;
    // First, before anything takes the number of a standard output closed
    // at the start.
    program_output::LineOutput out;
    // Before the server's thread starts, which keeps the mask, and before
    // it listens: a peer may be answered at once, and a stop after that
    // answer must still show its line.
    const program_output::StopSignals stops;
    if (!stops.ok()) {
        std::perror("substitute-adaptation-server: signalfd");
        return 1;
    }
    SubstituteAdaptationServer server(options);
    if (!server.ok()) {
        std::fprintf(stderr, "substitute-adaptation-server: cannot listen on 127.0.0.1:%u\n",
                     options.port);
        return 1;
    }
    // Lines are taken by this thread, not printed by the server's: an output
    // that falls behind never holds up the answers.
    program_output::runUntilStopped(stops, out, startLines(server, options.devices), server.lines(),
                                    [&server] { server.stop(); });
    return 0;
}
