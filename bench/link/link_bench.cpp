// The box command link's round trip against a bare sendto/recvfrom round
// trip to the same substitute box, the two in alternating batches.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>

#include "bench/common/ratio_main.h"
#include "boxlink/boxlink.h"
#include "substitute_box/substitute_box.h"

namespace {

constexpr int kBatch = 50;
constexpr int kPairs = 201;  // about half a second per repetition

// What the link does for a mouse move, by hand on a socket of its own.
class BareLink {
public:
    explicit BareLink(uint16_t port)
        : socket_(platform::udpOpen()),
          to_(platform::makeAddress(htonl(INADDR_LOOPBACK), htons(port))) {
        packet_.header.uuid = SubstituteBoxOptions{}.uuid;
        packet_.header.code = cmdMouseMove;
        timeval limit{0, 300000};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~BareLink() { platform::closeSocket(socket_); }
    void roundTrip() {
        packet_.header.counter++;
        sendto(socket_, &packet_, sizeof packet_, 0, reinterpret_cast<const sockaddr*>(&to_),
               sizeof to_);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        recvfrom(socket_, reply_, sizeof reply_, 0, reinterpret_cast<sockaddr*>(&from),
                 &fromLength);
    }

private:
    platform::Socket socket_;
    sockaddr_in to_;
    TxPacket packet_{};
    uint8_t reply_[kRxPacketSize];
};

}  // namespace

int main() {
    SubstituteBox box;
    boxResetForTest();
    if (!box.ok() ||
        boxConnect(htonl(INADDR_LOOPBACK), box.port(), SubstituteBoxOptions{}.uuid) != boxOk) {
        std::fprintf(stderr, "link_bench: the substitute box did not answer\n");
        return 1;
    }
    BareLink bare(box.port());
    bench::runFigure({"boxMouseMove round trip / bare sendto+recvfrom",
                      [] {
                          for (int i = 0; i < kBatch; ++i) boxMouseMove(1, -1);
                      },
                      [&bare] {
                          for (int i = 0; i < kBatch; ++i) bare.roundTrip();
                      },
                      kBatch, 1.05, false},
                     kPairs);
    boxResetForTest();
    return 0;
}
