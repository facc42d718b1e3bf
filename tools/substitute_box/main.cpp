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

// Help goes to stdout with status 0; any error prints the same text to stderr before status 2 is
// returned.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: substitute-box [--port N] [--uuid HEX8] [--rate N]\n"
                 "                      [--device VID:PID:DID:HID:MOUSEMODE:KEYMODE (hex ids)]\n"
                 "Answers box commands on 127.0.0.1 as the dialog's defaults expect (port %u,\n"
                 "UUID %08X). --port 0 takes a free port. --rate sets the monitor reports\n"
                 "per second (default 125). With no --device, no device is attached (all\n"
                 "ids 0).\n"
                 "It prints a line for every datagram it gets, as soon as it comes while the\n"
                 "output takes them. Answering comes before printing: while nobody reads the\n"
                 "output, at most %zu lines wait and the rest are dropped and counted, and\n"
                 "once its reader has gone every line is. A stop ends it within a second\n"
                 "whatever its output does; its last line says how many lines were dropped.\n",
                 static_cast<unsigned>(kSubstituteBoxDialogPort),
                 static_cast<unsigned>(kSubstituteBoxDialogUuid), SubstituteBox::kPendingLines);
}

bool parseUnsigned(const char* text, int base, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    errno = 0;
    // errno is cleared first, because strtoul sets it only when the value overflows.
    unsigned long v = std::strtoul(text, &end, base);
    // Rejects empty text, any trailing character, an overflow and a value above max. Example:
    // "70000" for --port fails at v > max.
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

// -1 to run the box with *options; else the status to exit with.
int readArguments(int argc, char** argv, SubstituteBoxOptions* options) {
    // Every option takes the following argument as its value, and the increment at the end of the
    // loop skips that argument. A repeated option overrides the earlier one.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Null when the option is the last argument, which makes that option's test fail so that
        // usage is printed.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long n = 0;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--port" && v && parseUnsigned(v, 10, 65535, &n)) {
            options->port = static_cast<uint16_t>(n);
        } else if (a == "--uuid" && v && std::strlen(v) == 8 &&
                   parseUnsigned(v, 16, 0xffffffffUL, &n)) {
            // Reached only with exactly eight characters, so "1A" is refused even though it
            // parses.
            options->uuid = static_cast<uint32_t>(n);
        } else if (a == "--rate" && v && parseUnsigned(v, 10, 100000, &n)) {
            options->reportsPerSecond = static_cast<int>(n);
        } else if (a == "--device" && v) {
            unsigned vid, pid, did, hid, mm, km;
            // All six fields must be read; %x fills unsigned values, so each range is checked only
            // afterwards.
            if (std::sscanf(v, "%x:%x:%x:%x:%x:%x", &vid, &pid, &did, &hid, &mm, &km) != 6 ||
                vid > 0xffff || pid > 0xffff || did > 0xffff || hid > 0xffff || mm > 0xff ||
                km > 0xff) {
                usage(stderr);
                return 2;
            }
            options->device = ExtDeviceParams{
                static_cast<uint16_t>(vid), static_cast<uint16_t>(pid), static_cast<uint16_t>(did),
                static_cast<uint16_t>(hid), static_cast<uint8_t>(mm),   static_cast<uint8_t>(km)};
        } else {
            usage(stderr);
            return 2;
        }
        ++i;
    }
    // -1 cannot be taken for an exit status, which this function never returns below 0.
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    SubstituteBoxOptions options;
    // These defaults match the dialog's, and lines is on so that every datagram makes a line for
    // the output.
    options.port = kSubstituteBoxDialogPort;
    options.uuid = kSubstituteBoxDialogUuid;
    options.reportsPerSecond = 125;
    options.lines = true;
    const int status = readArguments(argc, argv, &options);
    // 0 after help and 2 after a bad argument.
    if (status >= 0) return status;
    // First, before anything takes the number of a standard output closed
    // at the start.
    program_output::LineOutput out;
    // Before the box's threads start, which keep the mask.
    const program_output::StopSignals stops;
    if (!stops.ok()) {
        std::perror("substitute-box: signalfd");
        return 1;
    }
    SubstituteBox box(options);
    // False when the bind failed, for example because the port is already taken.
    if (!box.ok()) {
        std::fprintf(stderr, "substitute-box: cannot bind 127.0.0.1:%u\n", options.port);
        return 1;
    }
    // snprintf cuts the text off at 96 bytes rather than overflowing.
    char first[96];
    std::snprintf(first, sizeof first, "substitute box on 127.0.0.1:%u, UUID %08X; Ctrl+C stops it",
                  box.port(), options.uuid);
    // Lines are taken by this thread, not printed by the box's: an output
    // that falls behind never holds up the answers.
    program_output::runUntilStopped(stops, out, {first}, box.lines(), [&box] { box.stop(); });
    return 0;
}
