// The adaptation server's client: the 40-byte request and reply, and the four
// operations, each one short TCP exchange on a connection and a Winsock
// start-up of its own. Called on the user-interface thread, which each
// exchange blocks until it ends; the operations share no state.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the adaptation server speaks little-endian and the structs travel as laid out");

struct AdaptRequest {
    uint8_t op;
    char vidPidText[8];  // no terminator
    uint8_t zero9;
    char hidDidText[8];  // no terminator
    uint8_t zero18[2];
    int32_t mouseMode;
    int32_t keyboardMode;
    int32_t result;  // 0 in every request
    int32_t count;   // new like or dislike count, else 0
    uint8_t zero36[4];
};
static_assert(sizeof(AdaptRequest) == 40);
static_assert(offsetof(AdaptRequest, hidDidText) == 10 && offsetof(AdaptRequest, count) == 32);

// The client reads only the low byte of each mode slot: the server may leave
// anything in the three bytes above it.
struct AdaptReply {
    uint8_t notRead[20];
    uint8_t mouseMode;
    uint8_t mouseModeHigh[3];
    uint8_t keyboardMode;
    uint8_t keyboardModeHigh[3];
    int32_t result;
    int32_t likes;
    int32_t dislikes;
};
static_assert(sizeof(AdaptReply) == 40);
static_assert(offsetof(AdaptReply, keyboardMode) == 24 && offsetof(AdaptReply, dislikes) == 36);

constexpr uint8_t adaptOpManual = 0xA0;
constexpr uint8_t adaptOpQuery = 0xA1;
constexpr uint8_t adaptOpConfirm = 0xAA;
constexpr uint8_t adaptOpReject = 0xAB;

// Reply results; any other value is no usable answer.
constexpr int32_t adaptFound = 1;
constexpr int32_t adaptUnknown = 3;

constexpr uint16_t kAdaptServerPort = 5002;

// "%04x%04x" of two identifiers: vid then pid gives vidPidText, hid then did
// gives hidDidText. Always 8 characters and a terminator.
void adaptKeyText(uint16_t first, uint16_t second, char (&text)[9]);

// Every argument text is exactly 8 characters.
void adaptServerReport(const char* vidPidText, const char* hidDidText, int32_t mouseMode,
                       int32_t keyboardMode);
// True once the send and the receive have run; `reply` then holds what came,
// 0 in every byte that did not. False when Winsock 1.1 cannot be started or
// the connect fails; `reply` is then not to be read.
bool adaptServerQuery(const char* vidPidText, const char* hidDidText, AdaptReply* reply);
void adaptServerSend(const char* vidPidText, const char* hidDidText, int32_t mouseMode,
                     int32_t keyboardMode, int32_t count);
void adaptServerReject(const char* vidPidText, const char* hidDidText, int32_t mouseMode,
                       int32_t keyboardMode, int32_t count);

// The server's IPv4 address in network order: 127.0.0.1 unless the user
// names another (--adaptation-server), so that nothing leaves the machine
// unless asked to. The real service's address is not known to us.
extern uint32_t adaptServerAddress;
// The server's TCP port in host order; tests change it.
extern uint16_t adaptServerPort;

// How long a connect may take. The kernel gives up on an unanswered connect
// only after about two minutes of retries, all of it with the dialog frozen;
// 3 s still covers a lost first SYN (resent after 1 s) on a slow route.
// Tests lower it.
extern int adaptConnectTimeoutMs;
// How long the one receive waits for the reply. The server answers from a
// table at once, so a reply takes one round trip; 2 s allows a slow route or
// a busy server while a silent one holds the dialog only briefly. Tests
// lower it.
extern int adaptReceiveTimeoutMs;

// What the automatic adaptation takes from a query's reply.
enum class QueryAnswer { found, unknown, unusable };
struct StoredSetting {
    uint8_t mouseMode = 0;
    uint8_t keyboardMode = 0;
    int32_t likes = 0;
    int32_t dislikes = 0;
};
// `setting` is filled only for found.
QueryAnswer adaptReadReply(const AdaptReply& reply, StoredSetting* setting);
// A count plus one in 32 bits: 2147483647 becomes -2147483648.
int32_t adaptNextCount(int32_t count);
