// A substitute for the adaptation server, for tests and for trying the tool
// by hand: a TCP server on 127.0.0.1 that keeps a table of devices keyed by
// their two key texts, answers queries from it and records reports, confirms
// and rejects. It logs every request and every connection it closes to make
// room, and can misbehave on request, so that the client's failure paths
// meet a real peer. Its input is untrusted: any bytes, any length and many
// connections at once are handled by one thread that never waits on a
// single peer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/line_queue.h"
#include "platform/socket.h"
#include "substitute_adaptation_server/device_table.h"
#include "substitute_adaptation_server/request_log.h"

struct AdaptServerOptions {
    uint16_t port = 0;  // 0: an ephemeral port
    std::vector<StoredDevice> devices;
    // How many of the latest requests requests() keeps; the program itself
    // reads its lines instead and keeps none.
    size_t keptRequests = 0;
};

class SubstituteAdaptationServer {
public:
    // A peer gets this long to send its request; then it is closed.
    static constexpr int kRequestLimitMs = 5000;
    // Open connections at most; a new one beyond it closes the oldest, and a
    // line says so.
    static constexpr size_t kMaxConnections = 512;
    // Lines not yet taken beyond this are dropped and counted.
    static constexpr size_t kPendingLines = 10000;
    // Out of descriptors with no connection to close, it stops accepting
    // for this long at a time instead of failing again at once.
    static constexpr int kAcceptPauseMs = 100;
    // Connections accepted in one pass at most: under a flood of connection
    // attempts, reading the peers already accepted, and a stop, keep their
    // turn.
    static constexpr size_t kAcceptsPerPass = 64;

    explicit SubstituteAdaptationServer(const AdaptServerOptions& options = {});
    ~SubstituteAdaptationServer();
    SubstituteAdaptationServer(const SubstituteAdaptationServer&) = delete;
    SubstituteAdaptationServer& operator=(const SubstituteAdaptationServer&) = delete;

    bool ok() const { return port_ != 0; }  // false when it could not bind
    // Stops answering and listening: nothing is answered, and no line made,
    // after it returns. The destructor stops it too.
    void stop();
    uint16_t port() const { return port_; }

    // How the following requests are answered; `value` is the other result
    // or the delay in milliseconds.
    void setMisbehave(AdaptMisbehave m, int32_t value = 0);
    void putDevice(const StoredDevice& device);
    bool findDevice(const std::string& vidPid, const std::string& hidDid, StoredDevice* out) const;
    size_t deviceCount() const;  // what the table holds

    // The latest requests, as many as the options keep, oldest first.
    std::vector<LoggedRequest> requests() const;
    size_t requestCount() const;  // every request so far
    bool waitForRequests(size_t count, int timeoutMs) const;
    uint64_t connectionsAccepted() const { return accepted_.load(); }
    size_t openConnections() const;
    // The lines for whoever watches the server, in order: one per request
    // (LoggedRequest::describe), one per connection closed to make room,
    // one when it cannot accept for want of descriptors or memory (another
    // when that changes) and one when it accepts again.
    LineQueue& lines() { return lines_; }

private:
    struct Connection;
    void serve();
    void acceptAll(std::vector<Connection>& connections);
    // What accepting can run short of, as the lines name it.
    struct Shortage;
    static const Shortage kNoDescriptors, kNoMemory;
    // Accepting failed for want of something that no connection closed can
    // give back: tries again after kAcceptPauseMs.
    void pauseAccepting(const Shortage& want);
    // Closes the oldest connection and says so: `why` ends the line.
    void closeOldest(std::vector<Connection>& connections, const std::string& why);
    bool readFrom(Connection& c, uint64_t now);  // false: close it
    void logIncomplete(const Connection& c);
    void appendLog(const Connection& c);  // mutex_ held
    void finish(Connection& c);

    platform::Socket listener_ = platform::kInvalidSocket;
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    DeviceTable table_;
    size_t keptRequests_ = 0;
    std::deque<LoggedRequest> log_;  // the latest keptRequests_
    size_t requestCount_ = 0;
    LineQueue lines_{kPendingLines};
    AdaptMisbehave misbehave_ = AdaptMisbehave::none;
    int32_t misbehaveValue_ = 0;
    size_t open_ = 0;
    // The server thread's own: what it ran short of to accept (null while
    // nothing), since when, and when to try accepting again.
    const Shortage* shortOf_ = nullptr;
    uint64_t shortSince_ = 0;
    uint64_t acceptAgainAt_ = 0;

    std::atomic<uint64_t> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::thread server_;
};
