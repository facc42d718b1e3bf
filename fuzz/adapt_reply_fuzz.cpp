// Sends arbitrary replies of 0 to 40 bytes, as an adaptation server might,
// to a real query over loopback TCP, and checks what the automatic
// adaptation reads from them.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "adaptation/adaptation.h"
#include "platform/socket.h"
#include "platform/tcp.h"

namespace {

std::mutex inputMutex;
std::vector<uint8_t> input;  // the reply the server sends next
int listener = -1;

// Answers each connection with the current input, then closes it.
void serve() {
    for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) continue;
        uint8_t request[40];
        size_t got = 0;
        while (got < sizeof request) {
            const long n = ::recv(c, request + got, sizeof request - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        std::vector<uint8_t> reply;
        {
            std::lock_guard<std::mutex> lock(inputMutex);
            reply = input;
        }
        if (!reply.empty()) ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
    }
}

void setUp() {
    listener = platform::tcpOpen();
    if (!platform::bindTo(listener, htonl(INADDR_LOOPBACK), 0) || ::listen(listener, 16) != 0)
        std::abort();
    adaptServerPort = platform::localPort(listener);
    adaptReceiveTimeoutMs = 1000;
    // Lives as long as the fuzzing process, which ends while it waits in
    // accept: never destroyed, so never joined.
    static std::thread* server = new std::thread(serve);
    (void)server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (listener < 0) setUp();
    if (size > sizeof(AdaptReply)) size = sizeof(AdaptReply);
    {
        std::lock_guard<std::mutex> lock(inputMutex);
        input.assign(data, data + size);
    }
    AdaptReply reply;
    if (!adaptServerQuery("1a2b00ff", "00030102", &reply)) std::abort();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&reply);
    for (size_t i = 0; i < sizeof reply; ++i)
        if (bytes[i] != 0 && (i >= size || bytes[i] != data[i])) std::abort();

    StoredSetting setting;
    const QueryAnswer answer = adaptReadReply(reply, &setting);
    if ((answer == QueryAnswer::found) != (reply.result == adaptFound)) std::abort();
    if ((answer == QueryAnswer::unknown) != (reply.result == adaptUnknown)) std::abort();
    if (answer == QueryAnswer::found &&
        (setting.mouseMode != bytes[20] || setting.keyboardMode != bytes[24] ||
         adaptNextCount(setting.likes) !=
             static_cast<int32_t>(static_cast<uint32_t>(reply.likes) + 1u)))
        std::abort();
    return 0;
}
