/*
 * Emulates Winsock start-up: WSAStartup grants the requested version unless a test forced an error
 * or another version, and counts successful start-ups against WSACleanup so tests can check they
 * balance.
 */
#include "platform/winsock.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<int> forcedError{0};
std::atomic<uint16_t> forcedVersion{0};
std::atomic<int> inForce{0};
constexpr int kWsaEFault = 10014;
}  // namespace

int WSAStartup(uint16_t versionRequested, WSAData* data) {
    if (data == nullptr) return kWsaEFault;
    // A forced error returns before the count changes, so a failed start-up needs no cleanup.
    if (int error = forcedError.load()) return error;
    uint16_t granted = forcedVersion.load();
    data->wVersion = granted != 0 ? granted : versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    inForce.fetch_add(1);
    return 0;
}

int WSACleanup() {
    inForce.fetch_sub(1);
    return 0;
}

int wsaStartupsInForce() { return inForce.load(); }

void wsaSetStartupOutcome(int error, uint16_t grantedVersion) {
    forcedError.store(error);
    forcedVersion.store(grantedVersion);
}

void wsaResetStartupOutcome() { wsaSetStartupOutcome(0, 0); }

}  // namespace platform
