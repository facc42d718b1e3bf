/*
 * Turns a logged request into the one line its watcher reads. An incomplete request gives only its
 * length. A complete one is named by its op, with its key texts escaped so any byte prints and its
 * modes and count in decimal. A known op refused for its key texts is marked so.
 */
#include "substitute_adaptation_server/request_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "substitute_adaptation_server/device_table.h"

namespace {

const char* opName(uint8_t op) {
    switch (op) {
        case adaptOpManual:
            return "report";
        case adaptOpQuery:
            return "query";
        case adaptOpConfirm:
            return "confirm";
        case adaptOpReject:
            return "reject";
        default:
            return nullptr;
    }
}

}  // namespace

std::string printableBytes(const char* data, size_t size) {
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // Escaping the backslash too means every "\x" in a line is an escape: byte 0x0a shows as
        // \x0a, which with its NUL fits `escaped`.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

AdaptRequest LoggedRequest::fields() const {
    AdaptRequest r;
    std::memset(&r, 0, sizeof r);
    // Zeroed first, so fields missing from a short request read as 0.
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

std::string LoggedRequest::describe() const {
    char text[96];
    if (!complete()) {
        std::snprintf(text, sizeof text, "incomplete request of %zu bytes", bytes.size());
        return text;
    }
    const AdaptRequest f = fields();
    const char* name = opName(f.op);
    std::string line = name != nullptr ? name : "unknown op";
    if (name == nullptr) {
        std::snprintf(text, sizeof text, " 0x%02x", f.op);
        line += text;
    }
    line += ' ' + printableBytes(f.vidPidText, sizeof f.vidPidText) + ' ' +
            printableBytes(f.hidDidText, sizeof f.hidDidText);
    std::snprintf(text, sizeof text, " mouse %d keyboard %d count %d", f.mouseMode, f.keyboardMode,
                  f.count);
    line += text;
    // Unknown ops are already marked by name, so the refusal note is given only to known ones.
    if (name != nullptr && !keyTextsValid(f))
        line += ": refused, key texts are not 8 lowercase hex digits";
    return line;
}
