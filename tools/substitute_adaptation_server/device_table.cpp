/*
 * Carries out the server's device table: request bytes are copied into an AdaptRequest, checked
 * for a known op and lowercase hex key texts, applied to a least-recently-used store, and answered
 * with a reply that echoes the request's leading bytes. The store is a list in recency order plus
 * a map from key pair to list position, so both must change together. The misbehave setting only
 * shapes the reply, after the table has already changed. The text parsers lowercase key texts, so
 * seeded devices match what keyTextsValid lets through.
 */
#include "substitute_adaptation_server/device_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// The reply's bytes before the modes echo the request; the client does not
// read them, and a short reply stops there.
constexpr size_t kEchoedBytes = offsetof(AdaptReply, mouseMode);
// The cut reply ends exactly where the echoed part does, before the mode fields.
constexpr size_t kShortReplyBytes = kEchoedBytes;

void putWord(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    // memcpy writes the word in the machine's own byte order at any offset, with no alignment
    // needed.
    std::memcpy(bytes.data() + at, &v, sizeof v);
}

// Upper- or lowercase hex is accepted here; the & 0xff keeps negative chars away from isxdigit,
// where they would be undefined.
bool isKeyText(const std::string& text) {
    return text.size() == 8 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(c & 0xff); });
}

// The request's key texts are fixed 8-byte arrays with no terminator, so exactly those 8 bytes are
// checked; uppercase is refused because stored keys are lowercase.
bool isLowerHexKey(const char (&text)[8]) {
    return std::all_of(std::begin(text), std::end(text),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isKnownOp(uint8_t op) {
    return op == adaptOpQuery || op == adaptOpManual || op == adaptOpConfirm || op == adaptOpReject;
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
    // errno catches overflow of long long, *end rejects trailing text such as "12x", and the range
    // check rejects "2147483648".
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool deviceFromFields(const std::vector<std::string>& f, StoredDevice* d) {
    if (f.size() != 6 || !isKeyText(f[0]) || !isKeyText(f[1])) return false;
    // Parsed into a local, so *d is left untouched when any field fails.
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

bool keyTextsValid(const AdaptRequest& request) {
    return isLowerHexKey(request.vidPidText) && isLowerHexKey(request.hidDidText);
}

// A capacity of 0 becomes 1; otherwise use() would evict from an empty list.
DeviceTable::DeviceTable(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

// Seeding goes through use(), so it counts as the latest use and can evict when full.
void DeviceTable::put(const StoredDevice& device) {
    *use({device.vidPidText, device.hidDidText}, true) = device;
}

// No splice here, so a look from outside does not change which device is evicted next.
const StoredDevice* DeviceTable::find(const std::string& vidPid, const std::string& hidDid) const {
    auto it = index_.find({vidPid, hidDid});
    return it == index_.end() ? nullptr : &*it->second;
}

StoredDevice* DeviceTable::use(const Key& key, bool create) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        // splice moves the node without invalidating iterators, so the index entry stays valid.
        order_.splice(order_.begin(), order_, it->second);
        return &*it->second;
    }
    if (!create) return nullptr;
    // The index entry is erased before pop_back destroys `oldest`. With capacity 2, using A, B,
    // then C evicts A.
    if (order_.size() >= capacity_) {
        const StoredDevice& oldest = order_.back();
        index_.erase({oldest.vidPidText, oldest.hidDidText});
        order_.pop_back();
    }
    StoredDevice fresh;
    fresh.vidPidText = key.first;
    fresh.hidDidText = key.second;
    order_.push_front(std::move(fresh));
    index_.emplace(key, order_.begin());
    return &order_.front();
}

StoredDevice* DeviceTable::apply(const AdaptRequest& request) {
    // The (pointer, 8) constructor copies exactly the 8 unterminated bytes.
    const Key key{std::string(request.vidPidText, 8), std::string(request.hidDidText, 8)};
    // A setting nobody stored is only looked up by a query and gains no
    // entry by being rejected.
    StoredDevice* d = use(key, request.op == adaptOpManual || request.op == adaptOpConfirm);
    // A query changes nothing; a query or reject for an unknown key gives null, hence
    // adaptUnknown.
    if (d == nullptr || request.op == adaptOpQuery) return d;
    if (request.op == adaptOpReject) {
        // The count replaces dislikes rather than adding to it; the modes stay.
        d->dislikes = request.count;
        return d;
    }
    d->mouseMode = request.mouseMode;
    d->keyboardMode = request.keyboardMode;
    // Report and confirm both set the modes; only confirm sets likes.
    if (request.op == adaptOpConfirm) d->likes = request.count;
    return d;
}

std::vector<uint8_t> DeviceTable::answer(const uint8_t* data, size_t size, AdaptMisbehave misbehave,
                                         int32_t value) {
    // Shorter input gives no reply; beyond the first sizeof(AdaptRequest) bytes, extra input is
    // ignored.
    if (size < sizeof(AdaptRequest)) return {};
    AdaptRequest request;
    std::memcpy(&request, data, sizeof request);
    const bool answerable = isKnownOp(request.op) && keyTextsValid(request);
    const StoredDevice* d = answerable ? apply(request) : nullptr;

    std::vector<uint8_t> reply(sizeof(AdaptReply), 0);
    std::memcpy(reply.data(), data, kEchoedBytes);
    // Report and confirm always create their device, so only a query or reject can get
    // adaptUnknown.
    int32_t result = !answerable ? 0 : d != nullptr ? adaptFound : adaptUnknown;
    if (d != nullptr) {
        int32_t mouse = d->mouseMode;
        int32_t keyboard = d->keyboardMode;
        // Only the low byte survives: mode 0x203 is sent as 0x103.
        if (misbehave == AdaptMisbehave::highByteModes) {
            mouse = 0x100 | (mouse & 0xff);
            keyboard = 0x100 | (keyboard & 0xff);
        }
        putWord(reply, offsetof(AdaptReply, mouseMode), mouse);
        putWord(reply, offsetof(AdaptReply, keyboardMode), keyboard);
        putWord(reply, offsetof(AdaptReply, likes), d->likes);
        putWord(reply, offsetof(AdaptReply, dislikes), d->dislikes);
    }
    // The given result overrides even a refused request's 0.
    if (misbehave == AdaptMisbehave::otherResult) result = value;
    putWord(reply, offsetof(AdaptReply, result), result);
    if (misbehave == AdaptMisbehave::shortReply) reply.resize(kShortReplyBytes);
    return reply;
}

// All or nothing: devices are appended only if every line parses. Line numbers start at 1 and
// count blank and comment lines; words from >> are never empty, so fields[0][0] exists.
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
