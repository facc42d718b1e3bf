// substitute-adaptation-server: runs the substitute adaptation server on
// 127.0.0.1 until interrupted and prints each request it gets.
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

void usage() {
    std::fprintf(stderr,
                 "usage: substitute-adaptation-server [--port N] [--table FILE]\n"
                 "           [--device VIDPID:HIDDID:MOUSE:KEYBOARD:LIKES:DISLIKES]...\n"
                 "Answers adaptation requests on 127.0.0.1 (port 5002 by default). Key texts\n"
                 "are 8 hex digits (vid and pid, hid and did); the rest decimal. A table file\n"
                 "holds one device per line with blanks between the six fields; # starts a\n"
                 "comment line.\n");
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

const char* opName(uint8_t op) {
    switch (op) {
        case adaptOpManual:
            return "report";
        case adaptOpQuery:
            return "query";
        case adaptOpConfirm:
            return "confirm";
        case adaptOpReject:
            return "reject";
        default:
            return "unknown op";
    }
}

void print(const LoggedRequest& r) {
    if (!r.complete()) {
        std::printf("incomplete request of %zu bytes\n", r.bytes.size());
        return;
    }
    const AdaptRequest f = r.fields();
    std::printf("%s %.8s %.8s mouse %d keyboard %d count %d\n", opName(f.op), f.vidPidText,
                f.hidDidText, f.mouseMode, f.keyboardMode, f.count);
}
}  // namespace

int main(int argc, char** argv) {
    AdaptServerOptions options;
    options.port = kAdaptServerPort;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        StoredDevice device;
        char* end = nullptr;
        if (a == "--port" && v) {
            errno = 0;
            const unsigned long port = std::strtoul(v, &end, 10);
            if (errno != 0 || *end != '\0' || end == v || port > 65535) {
                usage();
                return 2;
            }
            options.port = static_cast<uint16_t>(port);
        } else if (a == "--table" && v) {
            if (!readTable(v, &options.devices)) return 2;
        } else if (a == "--device" && v && parseDeviceFlag(v, &device)) {
            options.devices.push_back(device);
        } else {
            usage();
            return 2;
        }
        ++i;
    }
    SubstituteAdaptationServer server(options);
    if (!server.ok()) {
        std::fprintf(stderr, "substitute-adaptation-server: cannot listen on 127.0.0.1:%u\n",
                     options.port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("substitute adaptation server on 127.0.0.1:%u with %zu devices; Ctrl+C stops it\n",
                server.port(), options.devices.size());
    std::fflush(stdout);
    size_t seen = 0;
    while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (server.requestCount() == seen) continue;
        const auto all = server.requests();
        for (size_t k = seen; k < all.size(); ++k) print(all[k]);
        std::fflush(stdout);
        seen = all.size();
    }
    return 0;
}
