// substitute-box: runs the substitute box on 127.0.0.1 until interrupted.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "substitute_box/substitute_box.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }

void usage() {
    std::fprintf(stderr,
                 "usage: substitute-box [--port N] [--uuid HEX8] [--rate N]\n"
                 "                      [--device VID:PID:DID:HID:MOUSEMODE:KEYMODE (hex ids)]\n"
                 "Answers box commands on 127.0.0.1 (port 16660 by default). --rate sets the\n"
                 "monitor reports per second (default 125). With no --device, no device is\n"
                 "attached (all ids 0).\n");
}

bool parseUnsigned(const char* text, int base, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, base);
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    SubstituteBoxOptions options;
    options.port = 16660;
    options.reportsPerSecond = 125;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long n = 0;
        if (a == "--port" && v && parseUnsigned(v, 10, 65535, &n)) {
            options.port = static_cast<uint16_t>(n);
        } else if (a == "--uuid" && v && std::strlen(v) == 8 &&
                   parseUnsigned(v, 16, 0xffffffffUL, &n)) {
            options.uuid = static_cast<uint32_t>(n);
        } else if (a == "--rate" && v && parseUnsigned(v, 10, 100000, &n)) {
            options.reportsPerSecond = static_cast<int>(n);
        } else if (a == "--device" && v) {
            unsigned vid, pid, did, hid, mm, km;
            if (std::sscanf(v, "%x:%x:%x:%x:%x:%x", &vid, &pid, &did, &hid, &mm, &km) != 6 ||
                vid > 0xffff || pid > 0xffff || did > 0xffff || hid > 0xffff || mm > 0xff ||
                km > 0xff) {
                usage();
                return 2;
            }
            options.device = ExtDeviceParams{static_cast<uint16_t>(vid), static_cast<uint16_t>(pid),
                                             static_cast<uint16_t>(did), static_cast<uint16_t>(hid),
                                             static_cast<uint8_t>(mm),   static_cast<uint8_t>(km)};
        } else {
            usage();
            return 2;
        }
        ++i;
    }
    SubstituteBox box(options);
    if (!box.ok()) {
        std::fprintf(stderr, "substitute-box: cannot bind 127.0.0.1:%u\n", options.port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("substitute box on 127.0.0.1:%u, UUID %08X; Ctrl+C stops it\n", box.port(),
                options.uuid);
    std::fflush(stdout);
    size_t seen = 0;
    while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        size_t now = box.receivedCount();
        if (now != seen) {
            auto all = box.received();
            for (size_t k = seen; k < now; ++k) {
                const auto& d = all[k];
                BoxHeader h{};
                std::memcpy(&h, d.data(), std::min(d.size(), sizeof h));
                std::printf("got %zu bytes: code %08X counter %u random %08X\n", d.size(), h.code,
                            h.counter, h.random);
            }
            std::fflush(stdout);
            seen = now;
        }
    }
    return 0;
}
