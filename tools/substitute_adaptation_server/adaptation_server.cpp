#include "substitute_adaptation_server/adaptation_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/runtime.h"
#include "platform/tcp.h"

namespace {

constexpr int kTickMs = 50;  // how soon a stop request is seen

// "a.b.c.d:port" of a connected peer.
std::string peerText(const sockaddr_in& peer) {
    char address[16];
    platform::addressText(peer.sin_addr.s_addr, address);
    return std::string(address) + ':' + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

struct SubstituteAdaptationServer::Connection {
    platform::Socket fd = platform::kInvalidSocket;
    std::string peer;  // "a.b.c.d:port"
    uint64_t acceptedAt = 0;
    uint8_t request[sizeof(AdaptRequest)]{};
    size_t got = 0;
    uint64_t requestDeadline = 0;
    bool replying = false;  // the request is in; the reply waits for sendAt
    uint64_t sendAt = 0;
    std::vector<uint8_t> reply;
    bool done = false;
};

struct SubstituteAdaptationServer::Shortage {
    const char* name;
    const char* line;  // how the line on the pause starts
};
// Descriptors are short only once no connection is left to close; closing
// one gives no memory back, so that pause comes whatever is open.
const SubstituteAdaptationServer::Shortage SubstituteAdaptationServer::kNoDescriptors{
    "descriptors", "out of descriptors with no connection to close"};
const SubstituteAdaptationServer::Shortage SubstituteAdaptationServer::kNoMemory{"memory",
                                                                                 "out of memory"};

SubstituteAdaptationServer::SubstituteAdaptationServer(const AdaptServerOptions& options)
    : keptRequests_(options.keptRequests) {
    for (const StoredDevice& d : options.devices) table_.put(d);
    const platform::Socket fd = platform::tcpOpenNonBlocking();
    if (fd < 0) return;
    const int one = 1;
    // A fixed port can be taken again at once after an earlier run.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!platform::bindTo(fd, htonl(INADDR_LOOPBACK), options.port) || ::listen(fd, 128) != 0) {
        platform::tcpClose(fd);
        return;
    }
    listener_ = fd;
    port_ = platform::localPort(fd);
    server_ = std::thread([this] { serve(); });
}

SubstituteAdaptationServer::~SubstituteAdaptationServer() { stop(); }

void SubstituteAdaptationServer::stop() {
    stopping_ = true;
    if (server_.joinable()) server_.join();
    // Peers still waiting to be accepted are refused rather than left
    // waiting for an answer that will not come.
    platform::tcpClose(listener_);
    listener_ = platform::kInvalidSocket;
}

void SubstituteAdaptationServer::setMisbehave(AdaptMisbehave m, int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    misbehave_ = m;
    misbehaveValue_ = value;
}

void SubstituteAdaptationServer::putDevice(const StoredDevice& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_.put(device);
}

bool SubstituteAdaptationServer::findDevice(const std::string& vidPid, const std::string& hidDid,
                                            StoredDevice* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const StoredDevice* d = table_.find(vidPid, hidDid);
    if (d != nullptr) *out = *d;
    return d != nullptr;
}

std::vector<LoggedRequest> SubstituteAdaptationServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<LoggedRequest>(log_.begin(), log_.end());
}

size_t SubstituteAdaptationServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestCount_;
}

bool SubstituteAdaptationServer::waitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return logged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return requestCount_ >= count; });
}

size_t SubstituteAdaptationServer::deviceCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_.size();
}

size_t SubstituteAdaptationServer::openConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

void SubstituteAdaptationServer::serve() {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    while (!stopping_) {
        uint64_t now = platform::monotonicMs();
        uint64_t wake = now + kTickMs;
        // poll skips a negative descriptor: the listener rests while paused.
        const bool accepting = now >= acceptAgainAt_;
        fds.assign(1, pollfd{accepting ? listener_ : -1, POLLIN, 0});
        if (!accepting) wake = std::min(wake, acceptAgainAt_);
        for (const Connection& c : connections) {
            fds.push_back(pollfd{c.fd, static_cast<short>(c.replying ? 0 : POLLIN), 0});
            wake = std::min(wake, c.replying ? c.sendAt : c.requestDeadline);
        }
        ::poll(fds.data(), fds.size(), wake > now ? static_cast<int>(wake - now) : 0);
        now = platform::monotonicMs();
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            if (!c.replying && (fds[i + 1].revents != 0 || now >= c.requestDeadline)) {
                c.done = !readFrom(c, now);
                if (!c.done && !c.replying && now >= c.requestDeadline) {
                    logIncomplete(c);  // too slow: what came is all it sent
                    c.done = true;
                }
            }
            // A peer that reset the connection is gone: nothing to reply to,
            // and its error would wake every poll until the reply's time.
            if (c.replying && (fds[i + 1].revents & (POLLERR | POLLHUP)) != 0) c.done = true;
            if (c.replying && !c.done && now >= c.sendAt) finish(c);
            if (c.done) platform::tcpClose(c.fd);
        }
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.done; }),
                          connections.end());
        if (fds[0].revents != 0) acceptAll(connections);
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = connections.size();
    }
    for (Connection& c : connections) platform::tcpClose(c.fd);
}

void SubstituteAdaptationServer::acceptAll(std::vector<Connection>& connections) {
    for (size_t pass = 0; pass < kAcceptsPerPass; ++pass) {
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerSize,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            const bool noDescriptor = error == EMFILE || error == ENFILE;
            // Out of descriptors: the oldest connection makes room, as when
            // full below.
            if (noDescriptor && !connections.empty()) {
                closeOldest(connections, "out of descriptors");
                continue;
            }
            // Nothing to close: the waiting peer would wake every poll at
            // once, and the loop would spin until something else lets go.
            if (noDescriptor || error == ENOBUFS || error == ENOMEM)
                pauseAccepting(noDescriptor ? kNoDescriptors : kNoMemory);
            return;  // EAGAIN: none left; other errors: try on the next pass
        }
        if (shortOf_ != nullptr) {
            lines_.add("accepting again after " +
                       std::to_string(platform::monotonicMs() - shortSince_) + " ms out of " +
                       shortOf_->name);
            shortOf_ = nullptr;
        }
        accepted_.fetch_add(1);
        // Full: the oldest connection makes room, so that idle peers cannot
        // lock everyone else out.
        if (connections.size() >= kMaxConnections)
            closeOldest(connections, std::to_string(kMaxConnections) + " connections at most");
        Connection c;
        c.fd = fd;
        c.peer = peerText(peer);
        c.acceptedAt = platform::monotonicMs();
        c.requestDeadline = c.acceptedAt + kRequestLimitMs;
        connections.push_back(std::move(c));
    }
}

void SubstituteAdaptationServer::pauseAccepting(const Shortage& want) {
    const uint64_t now = platform::monotonicMs();
    acceptAgainAt_ = now + kAcceptPauseMs;
    if (shortOf_ == &want) return;  // one line until it accepts again or the want changes
    shortOf_ = &want;
    shortSince_ = now;
    lines_.add(std::string(want.line) + ": new connections wait, tried again every " +
               std::to_string(kAcceptPauseMs) + " ms");
}

void SubstituteAdaptationServer::closeOldest(std::vector<Connection>& connections,
                                             const std::string& why) {
    const Connection& oldest = connections.front();
    const uint64_t age = platform::monotonicMs() - oldest.acceptedAt;
    platform::tcpClose(oldest.fd);
    lines_.add("closed " + oldest.peer + " after " + std::to_string(age) +
               " ms to make room: " + why);
    connections.erase(connections.begin());
}

bool SubstituteAdaptationServer::readFrom(Connection& c, uint64_t now) {
    long n;
    do {
        n = ::recv(c.fd, c.request + c.got, sizeof c.request - c.got, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c.got += static_cast<size_t>(n);
    if (c.got < sizeof c.request) {
        if (n > 0) return true;  // more may follow
        logIncomplete(c);        // the peer closed before a whole request
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    appendLog(c);
    const AdaptMisbehave m = misbehave_;
    const int32_t value = misbehaveValue_;
    c.reply = table_.answer(c.request, c.got, m, value);
    lock.unlock();
    logged_.notify_all();
    if (m == AdaptMisbehave::closeWithoutReply) return false;
    c.replying = true;
    c.sendAt =
        now + (m == AdaptMisbehave::lateReply ? static_cast<uint64_t>(std::max(0, value)) : 0);
    return true;
}

void SubstituteAdaptationServer::logIncomplete(const Connection& c) {
    if (c.got == 0) return;  // a connection that said nothing is no request
    {
        std::lock_guard<std::mutex> lock(mutex_);
        appendLog(c);
    }
    logged_.notify_all();
}

void SubstituteAdaptationServer::appendLog(const Connection& c) {
    LoggedRequest r{std::vector<uint8_t>(c.request, c.request + c.got)};
    lines_.add(r.describe());
    ++requestCount_;
    if (keptRequests_ == 0) return;
    if (log_.size() == keptRequests_) log_.pop_front();
    log_.push_back(std::move(r));
}

void SubstituteAdaptationServer::finish(Connection& c) {
    platform::tcpSendOnce(c.fd, c.reply.data(), c.reply.size());
    // Bytes that came after the request are read away (a bounded amount: a
    // peer that keeps sending cannot hold the loop), so that the close does
    // not turn into a reset that could overtake the reply.
    uint8_t rest[512];
    for (int i = 0; i < 16 && ::recv(c.fd, rest, sizeof rest, MSG_DONTWAIT) > 0; ++i) {
    }
    c.done = true;
}
