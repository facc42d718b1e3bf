/*
 * Runs a UDP peer on loopback with two threads that the constructor starts once the bind succeeds:
 * serve() receives each datagram, records it, answers it through handle() and reply(), then queues
 * a line for it, while stream() sends monitor reports to the destination that a monitor-start
 * command named. Every field the threads share sits under mutex_, and each change is signalled on
 * changed_, which the streamer and the test-facing wait methods both wait on. stopping_ is atomic
 * so that both loops can poll it without the lock. stop() joins both threads, and the destructor
 * calls it before closing any socket, so no thread uses a closed socket.
 */
#include "substitute_box/substitute_box.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace {
// Bounds each receive and each idle wait, so that stopping_ is checked again at least this often;
// stop() then returns within about this long, plus any LateReply sleep.
constexpr int kPollMs = 50;
// A monitor command starts the stream when the top 16 bits of random are 0xaa55; the low 16 bits
// are the port. Example: random 0xaa551f90 gives port 0x1f90, which is 8080.
constexpr uint32_t kMonitorStartMask = 0xffff0000;
constexpr uint32_t kMonitorStartTag = 0xaa550000;
}  // namespace

// When the bind fails it returns with socket_ still invalid, so ok() is false and no thread exists
// for stop() to join.
SubstituteBox::SubstituteBox(SubstituteBoxOptions options)
    : options_(options), device_(options.device), reportsPerSecond_(options.reportsPerSecond) {
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    platform::Socket s = platform::udpOpen();
    if (!platform::bindTo(s, loopback, options_.port)) {
        platform::closeSocket(s);
        return;
    }
    socket_ = s;
    // Taken from the socket itself, so a requested port of 0 reports the ephemeral port that was
    // actually given.
    port_ = platform::localPort(s);
    otherSocket_ = platform::udpOpen();
    platform::bindTo(otherSocket_, loopback, 0);
    strangerSocket_ = platform::udpOpen();
    platform::bindTo(strangerSocket_, htonl(INADDR_LOOPBACK + 1), 0);
    // The threads start last, once every field they read has been set.
    server_ = std::thread([this] { serve(); });
    streamer_ = std::thread([this] { stream(); });
}

SubstituteBox::~SubstituteBox() {
    stop();
    platform::closeSocket(socket_);
    platform::closeSocket(otherSocket_);
    platform::closeSocket(strangerSocket_);
}

// A second call finds neither thread joinable, so it returns at once.
void SubstituteBox::stop() {
    {
        // Under the lock, so that a wait that checked it before cannot miss
        // the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_.joinable()) server_.join();
    if (streamer_.joinable()) streamer_.join();
}

void SubstituteBox::setMisbehave(Misbehave m, int lateMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    misbehave_ = m;
    lateMs_ = lateMs;
}

std::string describeDatagram(const uint8_t* data, size_t size) {
    char line[96];
    if (size < sizeof(BoxHeader)) {
        std::snprintf(line, sizeof line, "got %zu bytes: no header", size);
        return line;
    }
    // memcpy rather than a cast, because the peer's bytes may be unaligned and may hold anything.
    BoxHeader h;
    std::memcpy(&h, data, sizeof h);
    std::snprintf(line, sizeof line, "got %zu bytes: code %08X counter %u random %08X", size,
                  h.code, h.counter, h.random);
    return line;
}

std::vector<std::vector<uint8_t>> SubstituteBox::received() const { return receivedFrom(0); }

std::vector<std::vector<uint8_t>> SubstituteBox::receivedFrom(size_t count, size_t* total) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (total != nullptr) *total = receivedTotal_;
    // Index of the earliest datagram still kept. Example: with 300 received and 256 kept it is 44;
    // count 50 skips 6 and returns 250, count 10 returns all 256, and count 300 returns none.
    const size_t oldestKept = receivedTotal_ - received_.size();
    const size_t skip = count > oldestKept ? count - oldestKept : 0;
    if (skip >= received_.size()) return {};
    return std::vector<std::vector<uint8_t>>(received_.begin() + static_cast<long>(skip),
                                             received_.end());
}

size_t SubstituteBox::receivedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return receivedTotal_;
}

bool SubstituteBox::waitForReceived(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before any wait, so this returns true at once when the count was
    // already reached; it returns false only on timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return receivedTotal_ >= count; });
}

bool SubstituteBox::monitorActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return monitorActive_;
}

uint16_t SubstituteBox::monitorPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored in network order; it is 0 until a monitor start has been seen.
    return ntohs(monitorTo_.sin_port);
}

bool SubstituteBox::waitForMonitor(bool active, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return monitorActive_ == active; });
}

bool SubstituteBox::sendReport(const void* data, size_t length) {
    sockaddr_in to;
    {
        // The destination is copied under the lock and the send happens outside it, so a slow send
        // never holds up handle().
        std::lock_guard<std::mutex> lock(mutex_);
        if (!monitorKnown_) return false;
        to = monitorTo_;
    }
    if (platform::sendTo(socket_, data, length, to) < 0) return false;
    // Counts only sends that did not fail.
    reportsSent_.fetch_add(1);
    return true;
}

void SubstituteBox::setReportScript(std::vector<std::vector<uint8_t>> reports) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(reports);
    // A new script always starts from its first report.
    scriptNext_ = 0;
}

void SubstituteBox::setReportsPerSecond(int rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    reportsPerSecond_ = rate;
    // Wakes a streamer that is idling because the rate was 0.
    changed_.notify_all();
}

ExtDeviceParams SubstituteBox::device() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

void SubstituteBox::serve() {
    // Large enough for any UDP datagram.
    std::vector<uint8_t> buffer(65536);
    while (!stopping_) {
        sockaddr_in from{};
        long n = platform::receiveFrom(socket_, buffer.data(), buffer.size(), &from, kPollMs);
        // A timeout or error simply goes back to check stopping_.
        if (n < 0) continue;
        size_t kept =
            static_cast<size_t>(n) < buffer.size() ? static_cast<size_t>(n) : buffer.size();
        handle(buffer.data(), static_cast<long>(kept), from);
        // After the answer, which comes first; before the next look at a
        // stop, so that the last take holds it.
        if (options_.lines) lines_.add(describeDatagram(buffer.data(), kept));
    }
}

void SubstituteBox::handle(const uint8_t* data, long length, const sockaddr_in& from) {
    const size_t n = static_cast<size_t>(length);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every datagram is recorded, including short ones and those for another UUID, before any
        // check is made; the oldest is dropped at kHistory.
        if (received_.size() == kHistory) received_.pop_front();
        received_.emplace_back(data, data + n);
        ++receivedTotal_;
    }
    // Notified after the lock is released, so woken waiters do not block on it at once.
    changed_.notify_all();
    if (n < sizeof(BoxHeader)) return;  // not a command
    BoxHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.uuid != options_.uuid) return;  // another box's command: no reply

    // Zeroed, so that the bytes of a reply are never left uninitialised.
    uint8_t out[sizeof(BoxHeader) + sizeof(ExtDeviceParams)]{};
    size_t outLength = sizeof(BoxHeader);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (h.code == cmdExtDeviceParams) {
            // Only a write, random 1 with a full record, changes anything, and then only the two
            // modes; the ids stay. Any other request just reads, and both kinds are answered with
            // the current record.
            if (h.random == 1 && n >= sizeof(BoxHeader) + sizeof(ExtDeviceParams)) {
                ExtDeviceParams written;
                std::memcpy(&written, data + sizeof(BoxHeader), sizeof written);
                device_.mouseMode = written.mouseMode;
                device_.keyboardMode = written.keyboardMode;
            }
            std::memcpy(out + sizeof(BoxHeader), &device_, sizeof device_);
            outLength += sizeof device_;
        } else if (h.code == cmdMonitor) {
            if ((h.random & kMonitorStartMask) == kMonitorStartTag) {
                // The reply goes to the sender's address at the port taken from random, and the
                // script restarts on each start. random 0 stops the stream; any other value
                // changes nothing but is still answered.
                monitorTo_ = platform::makeAddress(from.sin_addr.s_addr,
                                                   htons(static_cast<uint16_t>(h.random)));
                monitorKnown_ = true;
                monitorActive_ = true;
                scriptNext_ = 0;
            } else if (h.random == 0) {
                monitorActive_ = false;
            }
        }
    }
    changed_.notify_all();
    // The header is echoed as it came, uuid, code, counter and random alike; reply() may alter it
    // afterwards.
    std::memcpy(out, &h, sizeof h);
    reply(out, outLength, from);
}

void SubstituteBox::reply(const uint8_t* data, size_t length, const sockaddr_in& to) {
    Misbehave m;
    int lateMs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read once, so a mode changed mid-reply cannot mix two behaviours.
        m = misbehave_;
        lateMs = lateMs_;
    }
    std::vector<uint8_t> out(data, data + length);
    BoxHeader h;
    std::memcpy(&h, out.data(), sizeof h);
    platform::Socket from = socket_;
    switch (m) {
        case Misbehave::None:
            break;
        case Misbehave::NoReply:
            return;
        case Misbehave::OtherCode:
            h.code ^= 0x01010101;
            break;
        case Misbehave::OtherCounter:
            h.counter += 1000;
            break;
        case Misbehave::LateReply:
            // Sleeps on the server thread, so nothing is received while it sleeps, and stop()
            // waits for the sleep to end.
            std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
            break;
        case Misbehave::OtherPort:
            from = otherSocket_;
            break;
        case Misbehave::OtherAddress:
            from = strangerSocket_;
            break;
        case Misbehave::ShortReply:
            out.resize(8);
            break;
    }
    // After ShortReply leaves fewer bytes than a header, the copy is skipped and the first eight
    // echoed bytes go out unchanged.
    if (out.size() >= sizeof h) std::memcpy(out.data(), &h, sizeof h);
    platform::sendTo(from, out.data(), out.size(), to);
    // Counted after the send is attempted, whatever its result.
    repliesSent_.fetch_add(1);
}

// Sends the script, or a random walk, while the monitor runs.
void SubstituteBox::stream() {
    // A fixed seed, so the random walk is the same on every run.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> step(-3, 3);
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!stopping_) {
        std::vector<uint8_t> report;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(kPollMs), [&] {
                return stopping_.load() || (monitorActive_ && reportsPerSecond_ > 0);
            });
            // While idle, the deadline keeps moving with the clock, so a later start begins at the
            // set pace instead of with a burst of catch-up reports.
            if (stopping_ || !monitorActive_ || reportsPerSecond_ <= 0) {
                next = clock::now();
                continue;
            }
            if (!script_.empty()) {
                // Once the script is used up, nothing is sent until a new script or a monitor
                // restart resets scriptNext_.
                if (scriptNext_ >= script_.size()) {
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                    continue;
                }
                report = script_[scriptNext_++];
            } else {
                // Twenty zero bytes, with dx at byte 2 and dy at byte 4 in native byte order, each
                // between -3 and 3.
                report.assign(20, 0);
                int16_t dx = static_cast<int16_t>(step(rng)), dy = static_cast<int16_t>(step(rng));
                std::memcpy(&report[2], &dx, 2);
                std::memcpy(&report[4], &dy, 2);
            }
            // One period after the previous deadline rather than after now, so the time spent
            // sending does not add up as drift. Example: 125 per second gives 8000 µs.
            next += std::chrono::microseconds(1000000 / reportsPerSecond_);
            // A wait a stop ends, however low the rate.
            if (changed_.wait_until(lock, next, [&] { return stopping_.load(); })) break;
        }
        // Sent outside the lock, because sendReport() takes mutex_ itself.
        sendReport(report.data(), report.size());
    }
}
