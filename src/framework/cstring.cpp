/*
 * Backs CString's GBK byte view with Qt's GBK codec and adds printf-style formatting and
 * string-table loading. Text stays UTF-8 inside CString, and each GBK view or length re-encodes it
 * on every call.
 */
#include "framework/cstring.h"

#include <QString>
#include <QTextCodec>
#include <cstdio>
#include <vector>

#include "framework/resources.h"

namespace {
QTextCodec* gbkCodec() {
    static QTextCodec* codec = QTextCodec::codecForName("GBK");
    return codec;
}
}  // namespace

std::string toGbk(const std::string& utf8) {
    QByteArray bytes = gbkCodec()->fromUnicode(QString::fromStdString(utf8));
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string fromGbk(const std::string& gbk) {
    return gbkCodec()->toUnicode(gbk.data(), static_cast<int>(gbk.size())).toStdString();
}

int CString::GetLength() const { return static_cast<int>(toGbk(text_).size()); }

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // The first pass measures on a copy because using a va_list consumes it. The buffer has one
    // more byte for the terminator. A negative result, a format error, leaves the text empty.
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        text_.clear();
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text_.assign(buffer.data(), static_cast<size_t>(needed));
}

BOOL CString::LoadString(UINT id) {
    // An id the table lacks clears the text and returns FALSE.
    const char* text = fw::findString(id);
    if (!text) {
        text_.clear();
        return FALSE;
    }
    text_ = text;
    return TRUE;
}
