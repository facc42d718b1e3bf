#include "substitute_adaptation_server/adaptation_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/runtime.h"

namespace {

constexpr int kTickMs = 50;  // how soon a stop request is seen
constexpr size_t kShortReplyBytes = 20;

void putWord(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
}

bool isKeyText(const std::string& text) {
    return text.size() == 8 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(c & 0xff); });
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(c & 0xff));
    return text;
}

bool parseInt32(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool deviceFromFields(const std::vector<std::string>& f, StoredDevice* d) {
    if (f.size() != 6 || !isKeyText(f[0]) || !isKeyText(f[1])) return false;
    StoredDevice parsed;
    parsed.vidPidText = lower(f[0]);
    parsed.hidDidText = lower(f[1]);
    if (!parseInt32(f[2], &parsed.mouseMode) || !parseInt32(f[3], &parsed.keyboardMode) ||
        !parseInt32(f[4], &parsed.likes) || !parseInt32(f[5], &parsed.dislikes))
        return false;
    *d = parsed;
    return true;
}

}  // namespace

// ---- the table -----------------------------------------------------------

void DeviceTable::put(const StoredDevice& device) {
    if (StoredDevice* d = slot({device.vidPidText, device.hidDidText}, true)) *d = device;
}

const StoredDevice* DeviceTable::find(const std::string& vidPid, const std::string& hidDid) const {
    auto it = devices_.find({vidPid, hidDid});
    return it == devices_.end() ? nullptr : &it->second;
}

std::vector<StoredDevice> DeviceTable::all() const {
    std::vector<StoredDevice> out;
    for (const auto& entry : devices_) out.push_back(entry.second);
    return out;
}

StoredDevice* DeviceTable::slot(const Key& key, bool create) {
    auto it = devices_.find(key);
    if (it != devices_.end()) return &it->second;
    if (!create || devices_.size() >= kCapacity) return nullptr;
    StoredDevice& d = devices_[key];
    d.vidPidText = key.first;
    d.hidDidText = key.second;
    return &d;
}

std::vector<uint8_t> DeviceTable::answer(const uint8_t* data, size_t size, AdaptMisbehave misbehave,
                                         int32_t value) {
    if (size < sizeof(AdaptRequest)) return {};
    AdaptRequest request;
    std::memcpy(&request, data, sizeof request);
    const Key key{std::string(request.vidPidText, 8), std::string(request.hidDidText, 8)};

    StoredDevice* d = nullptr;
    switch (request.op) {
        case adaptOpQuery:
            d = slot(key, false);
            break;
        case adaptOpManual:
            if ((d = slot(key, true)) != nullptr) {
                d->mouseMode = request.mouseMode;
                d->keyboardMode = request.keyboardMode;
            }
            break;
        case adaptOpConfirm:
            if ((d = slot(key, true)) != nullptr) {
                d->mouseMode = request.mouseMode;
                d->keyboardMode = request.keyboardMode;
                d->likes = request.count;
            }
            break;
        case adaptOpReject:
            // A setting nobody stored gains no entry by being rejected.
            if ((d = slot(key, false)) != nullptr) d->dislikes = request.count;
            break;
        default:
            break;
    }

    // Bytes 0..19 echo the request; the client does not read them.
    std::vector<uint8_t> reply(sizeof(AdaptReply), 0);
    std::memcpy(reply.data(), data, 20);
    const bool knownOp = request.op == adaptOpQuery || request.op == adaptOpManual ||
                         request.op == adaptOpConfirm || request.op == adaptOpReject;
    int32_t result = !knownOp ? 0 : d != nullptr ? adaptFound : adaptUnknown;
    if (d != nullptr) {
        int32_t mouse = d->mouseMode;
        int32_t keyboard = d->keyboardMode;
        if (misbehave == AdaptMisbehave::highByteModes) {
            mouse = 0x100 | (mouse & 0xff);
            keyboard = 0x100 | (keyboard & 0xff);
        }
        putWord(reply, 20, mouse);
        putWord(reply, 24, keyboard);
        putWord(reply, 32, d->likes);
        putWord(reply, 36, d->dislikes);
    }
    if (misbehave == AdaptMisbehave::otherResult) result = value;
    putWord(reply, 28, result);
    if (misbehave == AdaptMisbehave::shortReply) reply.resize(kShortReplyBytes);
    return reply;
}

AdaptRequest LoggedRequest::fields() const {
    AdaptRequest r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

bool parseDeviceTable(const std::string& text, std::vector<StoredDevice>* devices, int* badLine) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    std::vector<StoredDevice> parsed;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        if (fields.empty() || fields[0][0] == '#') continue;
        StoredDevice d;
        if (!deviceFromFields(fields, &d)) {
            *badLine = number;
            return false;
        }
        parsed.push_back(d);
    }
    devices->insert(devices->end(), parsed.begin(), parsed.end());
    return true;
}

bool parseDeviceFlag(const std::string& text, StoredDevice* device) {
    std::vector<std::string> fields;
    std::istringstream parts(text);
    for (std::string f; std::getline(parts, f, ':');) fields.push_back(f);
    return deviceFromFields(fields, device);
}

// ---- the server ----------------------------------------------------------

struct SubstituteAdaptationServer::Connection {
    platform::Socket fd = platform::kInvalidSocket;
    uint8_t request[sizeof(AdaptRequest)]{};
    size_t got = 0;
    uint64_t requestDeadline = 0;
    bool replying = false;  // the request is in; the reply waits for sendAt
    uint64_t sendAt = 0;
    std::vector<uint8_t> reply;
    bool done = false;
};

SubstituteAdaptationServer::SubstituteAdaptationServer(const AdaptServerOptions& options) {
    for (const StoredDevice& d : options.devices) table_.put(d);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    // A fixed port can be taken again at once after an earlier run.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!platform::bindTo(fd, htonl(INADDR_LOOPBACK), options.port) || ::listen(fd, 128) != 0) {
        ::close(fd);
        return;
    }
    listener_ = fd;
    port_ = platform::localPort(fd);
    server_ = std::thread([this] { serve(); });
}

SubstituteAdaptationServer::~SubstituteAdaptationServer() {
    stopping_ = true;
    if (server_.joinable()) server_.join();
    if (listener_ >= 0) ::close(listener_);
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
    return log_;
}

size_t SubstituteAdaptationServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.size();
}

bool SubstituteAdaptationServer::waitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return logged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return log_.size() >= count; });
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
        fds.assign(1, pollfd{listener_, POLLIN, 0});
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
            if (c.done) platform::closeSocket(c.fd);
        }
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.done; }),
                          connections.end());
        if (fds[0].revents != 0) acceptAll(connections);
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = connections.size();
    }
    for (Connection& c : connections) platform::closeSocket(c.fd);
}

void SubstituteAdaptationServer::acceptAll(std::vector<Connection>& connections) {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the oldest connection makes room, as when
            // full below.
            if ((errno == EMFILE || errno == ENFILE) && !connections.empty()) {
                platform::closeSocket(connections.front().fd);
                connections.erase(connections.begin());
                continue;
            }
            return;  // EAGAIN: none left; other errors: try on the next pass
        }
        accepted_.fetch_add(1);
        // Full: the oldest connection makes room, so that idle peers cannot
        // lock everyone else out.
        if (connections.size() >= kMaxConnections) {
            platform::closeSocket(connections.front().fd);
            connections.erase(connections.begin());
        }
        Connection c;
        c.fd = fd;
        c.requestDeadline = platform::monotonicMs() + kRequestLimitMs;
        connections.push_back(std::move(c));
    }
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
    if (log_.size() < kLogCapacity)
        log_.push_back(LoggedRequest{std::vector<uint8_t>(c.request, c.request + c.got)});
}

void SubstituteAdaptationServer::finish(Connection& c) {
    ::send(c.fd, c.reply.data(), c.reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Bytes that came after the request are read away (a bounded amount: a
    // peer that keeps sending cannot hold the loop), so that the close does
    // not turn into a reset that could overtake the reply.
    uint8_t rest[512];
    for (int i = 0; i < 16 && ::recv(c.fd, rest, sizeof rest, MSG_DONTWAIT) > 0; ++i) {
    }
    c.done = true;
}
