// A substitute for the adaptation server, for tests and for trying the tool
// by hand: a TCP server on 127.0.0.1 that keeps a table of devices keyed by
// their two key texts, answers queries from it and records reports, confirms
// and rejects. It logs every request and can misbehave on request, so that
// the client's failure paths meet a real peer. Its input is untrusted: any
// bytes, any length and many connections at once are handled by one thread
// that never waits on a single peer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adaptation/adaptation.h"
#include "platform/socket.h"

struct StoredDevice {
    std::string vidPidText;  // 8 characters
    std::string hidDidText;  // 8 characters
    int32_t mouseMode = 0;
    int32_t keyboardMode = 0;
    int32_t likes = 0;
    int32_t dislikes = 0;
};

// How replies go wrong, for the client's failure paths.
enum class AdaptMisbehave {
    none,
    closeWithoutReply,  // reads the request, closes without a word
    shortReply,         // only the first 20 bytes of the reply
    otherResult,        // `result` is the value given
    lateReply,          // the reply after the delay given, in ms
    highByteModes,      // mode slots read 0x00000100 | mode (a mode 5 slot reads 0x00000105)
};

// The table and the answers, apart from the sockets: what the fuzz target
// feeds. Not thread-safe; the server guards it.
class DeviceTable {
public:
    // More devices are not stored: reports from a flood of made-up devices
    // cannot grow the table without end.
    static constexpr size_t kCapacity = 10000;

    void put(const StoredDevice& device);
    const StoredDevice* find(const std::string& vidPid, const std::string& hidDid) const;
    std::vector<StoredDevice> all() const;

    // Takes a request of `size` bytes (a whole request is 40) and returns the
    // reply to send: 40 bytes, or none for an incomplete request.
    std::vector<uint8_t> answer(const uint8_t* data, size_t size, AdaptMisbehave misbehave,
                                int32_t value);

private:
    using Key = std::pair<std::string, std::string>;
    StoredDevice* slot(const Key& key, bool create);
    std::map<Key, StoredDevice> devices_;
};

// A request as it arrived: its bytes (up to 40) and the fields of a whole one.
struct LoggedRequest {
    std::vector<uint8_t> bytes;
    bool complete() const { return bytes.size() == sizeof(AdaptRequest); }
    AdaptRequest fields() const;  // zeros beyond what arrived
};

// Reads a table in text form: one device per line, "VIDPID HIDDID MOUSE
// KEYBOARD LIKES DISLIKES" (the key texts as 8 hex digits, the rest decimal);
// blank lines and lines starting with # are skipped. False with the line
// number in *badLine when a line is malformed.
bool parseDeviceTable(const std::string& text, std::vector<StoredDevice>* devices, int* badLine);
// One device in the same form with ':' between the fields (a command-line flag).
bool parseDeviceFlag(const std::string& text, StoredDevice* device);

struct AdaptServerOptions {
    uint16_t port = 0;  // 0: an ephemeral port
    std::vector<StoredDevice> devices;
};

class SubstituteAdaptationServer {
public:
    // A peer gets this long to send its request; then it is closed.
    static constexpr int kRequestLimitMs = 5000;
    // Open connections at most; a new one beyond it closes the oldest.
    static constexpr size_t kMaxConnections = 512;
    // Requests beyond this are answered but no longer logged.
    static constexpr size_t kLogCapacity = 100000;

    explicit SubstituteAdaptationServer(const AdaptServerOptions& options = {});
    ~SubstituteAdaptationServer();
    SubstituteAdaptationServer(const SubstituteAdaptationServer&) = delete;
    SubstituteAdaptationServer& operator=(const SubstituteAdaptationServer&) = delete;

    bool ok() const { return listener_ >= 0; }  // false when it could not bind
    uint16_t port() const { return port_; }

    // How the following requests are answered; `value` is the other result
    // or the delay in milliseconds.
    void setMisbehave(AdaptMisbehave m, int32_t value = 0);
    void putDevice(const StoredDevice& device);
    bool findDevice(const std::string& vidPid, const std::string& hidDid, StoredDevice* out) const;

    std::vector<LoggedRequest> requests() const;
    size_t requestCount() const;
    bool waitForRequests(size_t count, int timeoutMs) const;
    uint64_t connectionsAccepted() const { return accepted_.load(); }
    size_t openConnections() const;

private:
    struct Connection;
    void serve();
    void acceptAll(std::vector<Connection>& connections);
    bool readFrom(Connection& c, uint64_t now);  // false: close it
    void logIncomplete(const Connection& c);
    void appendLog(const Connection& c);  // mutex_ held
    void finish(Connection& c);

    platform::Socket listener_ = platform::kInvalidSocket;
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    DeviceTable table_;
    std::vector<LoggedRequest> log_;
    AdaptMisbehave misbehave_ = AdaptMisbehave::none;
    int32_t misbehaveValue_ = 0;
    size_t open_ = 0;

    std::atomic<uint64_t> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::thread server_;
};
