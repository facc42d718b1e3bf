// One adaptation query exchange beside a bare TCP connect + send + receive +
// close to the same substitute adaptation server, in one run, paired. The
// query's own share is its time limits: a connect and a receive that each
// wait in a poll of their own where the bare exchange blocks in the call.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adaptation/adaptation.h"
#include "bench/common/ratio_main.h"
#include "substitute_adaptation_server/adaptation_server.h"

namespace {

constexpr int kExchangesPerBatch = 20;
constexpr int kPairs = 301;

// An exchange that failed would be timed as a fast one: the run stops instead.
void mustHold(bool answered, const char* side) {
    if (answered) return;
    std::fprintf(stderr, "adaptation_bench: a %s exchange went unanswered\n", side);
    std::exit(1);
}

void queries() {
    AdaptReply reply;
    for (int i = 0; i < kExchangesPerBatch; ++i)
        mustHold(adaptServerQuery("1a2b00ff", "00030102", &reply) && reply.result == adaptFound,
                 "query");
}

void bareExchanges(uint16_t port) {
    const sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(port));
    AdaptRequest request;
    std::memset(&request, 0, sizeof request);
    request.op = adaptOpQuery;
    std::memcpy(request.vidPidText, "1a2b00ff", 8);
    std::memcpy(request.hidDidText, "00030102", 8);
    for (int i = 0; i < kExchangesPerBatch; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
        ::send(s, &request, sizeof request, MSG_NOSIGNAL);
        uint8_t reply[40];
        const long got = ::recv(s, reply, sizeof reply, 0);
        ::close(s);
        mustHold(connected && got == static_cast<long>(sizeof reply), "bare");
    }
}

}  // namespace

int main() {
    AdaptServerOptions options;
    options.devices.push_back({"1a2b00ff", "00030102", 7, 255, 12, 4});
    SubstituteAdaptationServer server(options);
    if (!server.ok()) {
        std::fprintf(stderr, "adaptation_bench: no server\n");
        return 1;
    }
    adaptServerPort = server.port();
    const uint16_t port = server.port();
    bench::runFigure({"adaptServerQuery / bare connect+send+receive+close", queries,
                      [port] { bareExchanges(port); }, kExchangesPerBatch, 1.10, false},
                     kPairs);
    return 0;
}
