// Feeds arbitrary bytes, as any peer might send them, to the substitute
// adaptation server's request handling and to its table-file reader.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "substitute_adaptation_server/adaptation_server.h"

namespace {
DeviceTable table;  // kept across inputs, so that reports fill it up to its limit

constexpr AdaptMisbehave kMisbehaves[] = {
    AdaptMisbehave::none,        AdaptMisbehave::closeWithoutReply, AdaptMisbehave::shortReply,
    AdaptMisbehave::otherResult, AdaptMisbehave::lateReply,         AdaptMisbehave::highByteModes,
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const AdaptMisbehave m = kMisbehaves[size % (sizeof kMisbehaves / sizeof kMisbehaves[0])];
    const std::vector<uint8_t> reply = table.answer(data, size, m, 2);
    if (size < sizeof(AdaptRequest) && !reply.empty()) std::abort();
    if (size >= sizeof(AdaptRequest) && reply.size() != 40 && reply.size() != 20) std::abort();
    if (table.all().size() > DeviceTable::kCapacity) std::abort();

    std::vector<StoredDevice> devices;
    int badLine = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!parseDeviceTable(text, &devices, &badLine) && badLine < 1) std::abort();
    StoredDevice device;
    parseDeviceFlag(text, &device);
    return 0;
}
