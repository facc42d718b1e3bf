// substitute-adaptation-server: runs the substitute adaptation server on
// 127.0.0.1 until interrupted and prints each request it gets and each
// connection it closes to make room.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "substitute_adaptation_server/adaptation_server.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }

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
                 "backslash, show as \\xNN.\n",
                 SubstituteAdaptationServer::kMaxConnections, DeviceTable::kCapacity);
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

void printLines(SubstituteAdaptationServer& server) {
    const std::vector<std::string> lines = server.takeLines();
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (!lines.empty()) std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    AdaptServerOptions options;
    options.port = kAdaptServerPort;
    const int status = readArguments(argc, argv, &options);
    if (status >= 0) return status;
    // Before the server listens: a peer may be answered at once, and a stop
    // after that answer must still show its line.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    SubstituteAdaptationServer server(options);
    if (!server.ok()) {
        std::fprintf(stderr, "substitute-adaptation-server: cannot listen on 127.0.0.1:%u\n",
                     options.port);
        return 1;
    }
    std::printf("substitute adaptation server on 127.0.0.1:%u with %zu devices; Ctrl+C stops it\n",
                server.port(), options.devices.size());
    std::fflush(stdout);
    // Lines are taken here, not printed by the server's thread: a terminal
    // that falls behind never holds up the answers.
    while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        printLines(server);
    }
    printLines(server);  // what came before the stop
    return 0;
}
