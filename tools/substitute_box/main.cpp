// substitute-box: runs the substitute box on 127.0.0.1 until interrupted.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_output.h"
#include "substitute_box/substitute_box.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: substitute-box [--port N] [--uuid HEX8] [--rate N]\n"
                 "                      [--device VID:PID:DID:HID:MOUSEMODE:KEYMODE (hex ids)]\n"
                 "Answers box commands on 127.0.0.1 as the dialog's defaults expect (port %u,\n"
                 "UUID %08X). --port 0 takes a free port. --rate sets the monitor reports\n"
                 "per second (default 125). With no --device, no device is attached (all\n"
                 "ids 0).\n"
                 "It prints a line for every datagram it gets. Answering comes before\n"
                 "printing: while nobody reads the output, the lines of all but the latest\n"
                 "%zu datagrams are counted instead, and once its reader has gone every line\n"
                 "is. A stop ends it within a second whatever its output does.\n",
                 static_cast<unsigned>(kSubstituteBoxDialogPort),
                 static_cast<unsigned>(kSubstituteBoxDialogUuid), SubstituteBox::kHistory);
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
    options.port = kSubstituteBoxDialogPort;
    options.uuid = kSubstituteBoxDialogUuid;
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
    // Before the box's threads start, which keep the mask.
    const program_output::StopSignals stops;
    if (!stops.ok()) {
        std::perror("substitute-box: signalfd");
        return 1;
    }
    SubstituteBox box(options);
    if (!box.ok()) {
        std::fprintf(stderr, "substitute-box: cannot bind 127.0.0.1:%u\n", options.port);
        return 1;
    }
    char first[96];
    std::snprintf(first, sizeof first, "substitute box on 127.0.0.1:%u, UUID %08X; Ctrl+C stops it",
                  box.port(), options.uuid);
    // Only what came since the last take; a flood beyond the box's history
    // shows as a count of datagrams not shown.
    size_t seen = 0;
    uint64_t notShown = 0;
    program_output::LineSource source;
    source.take = [&] {
        size_t now = 0;
        const std::vector<Datagram> fresh = box.receivedFrom(seen, &now);
        std::vector<std::string> lines;
        if (now - seen > fresh.size()) {
            lines.push_back("(" + std::to_string(now - seen - fresh.size()) +
                            " datagrams not shown)");
            notShown += now - seen - fresh.size();
        }
        for (const Datagram& d : fresh) lines.push_back(describeDatagram(d));
        seen = now;
        return lines;
    };
    source.dropped = [&] { return notShown; };
    program_output::runUntilStopped(stops, {first}, source);
    return 0;
}
