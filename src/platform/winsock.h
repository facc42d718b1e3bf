// Stand-in for the Winsock 1.1 start-up that every socket user of the tool
// performs. On Linux sockets need no start-up, so this only grants a version;
// the test seam lets a test refuse the start-up or grant another version, so
// that the callers' failure paths run for real.
#pragma once

#include <cstdint>

namespace platform {

struct WSAData {
    uint16_t wVersion = 0;      // version granted
    uint16_t wHighVersion = 0;  // highest version this layer knows
};

constexpr uint16_t MAKEWORD(uint8_t low, uint8_t high) {
    return static_cast<uint16_t>(low | (high << 8));
}
constexpr uint8_t LOBYTE(uint16_t w) { return static_cast<uint8_t>(w & 0xff); }
constexpr uint8_t HIBYTE(uint16_t w) { return static_cast<uint8_t>(w >> 8); }

// 0 on success with data filled; otherwise an error number (data untouched).
int WSAStartup(uint16_t versionRequested, WSAData* data);
// Undoes one start-up. Always 0.
int WSACleanup();
// Start-ups currently in force (granted minus cleaned up); for tests.
int wsaStartupsInForce();

// Test seam: the next start-ups fail with `error` (when non-zero) or grant
// `grantedVersion` instead of the version asked for (when non-zero).
void wsaSetStartupOutcome(int error, uint16_t grantedVersion);
void wsaResetStartupOutcome();

}  // namespace platform
