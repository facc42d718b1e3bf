// Feeds arbitrary bytes, as any peer might send them, to the substitute
// adaptation server's request handling and to its table-file reader. Each
// input stands alone: its 40-byte pieces are requests to a fresh table of a
// few devices, so that full tables and evictions come often, and every reply
// is checked against a plain list kept in the order of use. A failing input
// therefore fails again when run by itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "substitute_adaptation_server/device_table.h"
#include "substitute_adaptation_server/request_log.h"

namespace {

constexpr size_t kDevices = 4;
constexpr int32_t kOtherResult = 2;

constexpr AdaptMisbehave kMisbehaves[] = {
    AdaptMisbehave::none,        AdaptMisbehave::closeWithoutReply, AdaptMisbehave::shortReply,
    AdaptMisbehave::otherResult, AdaptMisbehave::lateReply,         AdaptMisbehave::highByteModes,
};

void check(bool holds) {
    if (!holds) std::abort();
}

int32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// A request the table carries out: a known op and valid key texts.
bool answerable(const AdaptRequest& r) {
    const bool known = r.op == adaptOpQuery || r.op == adaptOpManual || r.op == adaptOpConfirm ||
                       r.op == adaptOpReject;
    return known && keyTextsValid(r);
}

// What the table must hold: the devices, the most recently used first.
class Model {
public:
    // The device the request leaves behind, or null; mirrors the table's rules.
    const StoredDevice* apply(const AdaptRequest& r) {
        if (!answerable(r)) return nullptr;
        const std::string vidPid(r.vidPidText, 8);
        const std::string hidDid(r.hidDidText, 8);
        auto it = std::find_if(devices_.begin(), devices_.end(), [&](const StoredDevice& d) {
            return d.vidPidText == vidPid && d.hidDidText == hidDid;
        });
        const bool stores = r.op == adaptOpManual || r.op == adaptOpConfirm;
        if (it == devices_.end() && !stores) return nullptr;
        StoredDevice d = it == devices_.end() ? StoredDevice{vidPid, hidDid} : *it;
        if (it != devices_.end()) devices_.erase(it);
        if (devices_.size() == kDevices) devices_.pop_back();
        if (stores) {
            d.mouseMode = r.mouseMode;
            d.keyboardMode = r.keyboardMode;
        }
        if (r.op == adaptOpConfirm) d.likes = r.count;
        if (r.op == adaptOpReject) d.dislikes = r.count;
        devices_.insert(devices_.begin(), d);
        return &devices_.front();
    }
    const std::vector<StoredDevice>& devices() const { return devices_; }

private:
    std::vector<StoredDevice> devices_;
};

void checkReply(const std::vector<uint8_t>& reply, const AdaptRequest& r, const StoredDevice* d,
                AdaptMisbehave m) {
    if (m == AdaptMisbehave::shortReply) {
        check(reply.size() == 20);
        return;
    }
    check(reply.size() == 40);
    const int32_t result = !answerable(r) ? 0 : d != nullptr ? adaptFound : adaptUnknown;
    check(wordAt(reply, 28) == (m == AdaptMisbehave::otherResult ? kOtherResult : result));
    if (d == nullptr) return;
    check((wordAt(reply, 20) & 0xff) == (d->mouseMode & 0xff));
    check((wordAt(reply, 24) & 0xff) == (d->keyboardMode & 0xff));
    check(wordAt(reply, 32) == d->likes && wordAt(reply, 36) == d->dislikes);
}

void checkTable(const DeviceTable& table, const Model& model) {
    check(table.size() == model.devices().size());
    for (const StoredDevice& want : model.devices()) {
        const StoredDevice* got = table.find(want.vidPidText, want.hidDidText);
        check(got != nullptr && got->mouseMode == want.mouseMode &&
              got->keyboardMode == want.keyboardMode && got->likes == want.likes &&
              got->dislikes == want.dislikes);
    }
}

// Nothing a peer sends reaches the printed line unescaped.
void checkLine(const uint8_t* data, size_t size) {
    const std::string line = LoggedRequest{std::vector<uint8_t>(data, data + size)}.describe();
    check(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));
}

void requests(const uint8_t* data, size_t size) {
    DeviceTable table(kDevices);
    Model model;
    for (size_t at = 0; at + sizeof(AdaptRequest) <= size; at += sizeof(AdaptRequest)) {
        const uint8_t* piece = data + at;
        AdaptRequest r;
        std::memcpy(&r, piece, sizeof r);
        const AdaptMisbehave m = kMisbehaves[piece[39] % std::size(kMisbehaves)];
        const std::vector<uint8_t> reply = table.answer(piece, sizeof r, m, kOtherResult);
        checkReply(reply, r, model.apply(r), m);
        checkTable(table, model);
    }
    const size_t rest = size % sizeof(AdaptRequest);
    check(table.answer(data + size - rest, rest, AdaptMisbehave::none, 0).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    requests(data, size);
    // One line per input: every piece would take the same path, at a cost.
    checkLine(data, std::min(size, sizeof(AdaptRequest)));

    std::vector<StoredDevice> devices;
    int badLine = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!parseDeviceTable(text, &devices, &badLine) && badLine < 1) std::abort();
    StoredDevice device;
    parseDeviceFlag(text, &device);
    return 0;
}
