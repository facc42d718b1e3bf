// What the substitute adaptation server shows of its peers: a request as it
// arrived and the line printed for it. Peer bytes reach a line only escaped,
// so that no peer can send control sequences to the terminal of whoever runs
// the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adaptation/adaptation.h"

// Printable ASCII as it is; every other byte, and the backslash (which would
// make "\x1b" from a peer look like an escaped byte), as \xNN.
std::string printableBytes(const char* data, size_t size);

// A request as it arrived: its bytes (up to 40) and the fields of a whole one.
struct LoggedRequest {
    std::vector<uint8_t> bytes;
    bool complete() const { return bytes.size() == sizeof(AdaptRequest); }
    AdaptRequest fields() const;  // zeros beyond what arrived
    // One line: the op, both key texts, the modes and the count, and why it
    // was refused; or only the length of an incomplete request.
    std::string describe() const;
};
