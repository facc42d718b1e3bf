// The substitute adaptation server's table of devices and its answers, apart
// from the sockets: what the server guards with its lock and what the fuzz
// target feeds. Devices are keyed by their two key texts; when the table is
// full, the least recently used device makes room. Also the table's text form
// (a table file, a --device flag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adaptation/adaptation.h"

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

// Both key texts of the request are 8 lowercase hex digits, as the client
// always builds them. Requests with other key texts are refused.
bool keyTextsValid(const AdaptRequest& request);

// Not thread-safe; the server guards it. Every lookup or change is O(log n).
class DeviceTable {
public:
    // When full, the device used least recently (looked up by a query,
    // reported, confirmed or rejected; seeded) makes room for a new one: a
    // flood of made-up reports can neither grow the table without end nor
    // lock out the genuine devices that come after it.
    static constexpr size_t kCapacity = 10000;

    explicit DeviceTable(size_t capacity = kCapacity);
    // The index points into the order list: a copy would point into the original.
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    // Stores the device (as given; its key texts are the caller's to check)
    // as the most recently used one.
    void put(const StoredDevice& device);
    // Looks without counting as a use.
    const StoredDevice* find(const std::string& vidPid, const std::string& hidDid) const;
    size_t size() const { return order_.size(); }

    // Takes a request of `size` bytes (a whole request is 40) and returns the
    // reply to send: 40 bytes (20 when told to cut it short), or none for an
    // incomplete request. A request with an unknown op, or refused for its
    // key texts, leaves the table as it was and gets result 0.
    std::vector<uint8_t> answer(const uint8_t* data, size_t size, AdaptMisbehave misbehave,
                                int32_t value);

private:
    using Key = std::pair<std::string, std::string>;
    // Carries out a request whose op is known and whose key texts are valid:
    // the device it names, or null when a query or reject finds none.
    StoredDevice* apply(const AdaptRequest& request);
    // The device under `key`, now the most recently used; a new one (making
    // room first when full) if `create`, else null when there is none.
    StoredDevice* use(const Key& key, bool create);

    size_t capacity_;
    std::list<StoredDevice> order_;  // the most recently used first
    std::map<Key, std::list<StoredDevice>::iterator> index_;
};

// Reads a table in text form: one device per line, "VIDPID HIDDID MOUSE
// KEYBOARD LIKES DISLIKES" (the key texts as 8 hex digits, the rest decimal);
// blank lines and lines starting with # are skipped. False with the line
// number in *badLine when a line is malformed.
bool parseDeviceTable(const std::string& text, std::vector<StoredDevice>* devices, int* badLine);
// One device in the same form with ':' between the fields (a command-line flag).
bool parseDeviceFlag(const std::string& text, StoredDevice* device);
