// The dialog code's string class. It holds UTF-8 text; where the dialog code
// counts or reads the bytes of a multi-byte text, it asks for them in the
// Simplified Chinese code page (GBK), as the code's original platform stored
// them: GetLength() counts GBK bytes and Gbk() gives the GBK bytes.
#pragma once

#include <cstdarg>
#include <string>

#include "framework/wintypes.h"

// UTF-8 <-> GBK. Characters GBK cannot hold become '?'.
std::string toGbk(const std::string& utf8);
std::string fromGbk(const std::string& gbk);

class CString {
public:
    CString() = default;
    CString(const char* utf8) : text_(utf8 ? utf8 : "") {}  // NOLINT: literals convert
    CString(std::string utf8) : text_(std::move(utf8)) {}   // NOLINT

    // Length in bytes of the multi-byte (GBK) text: a Chinese character counts twice.
    int GetLength() const;
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }

    // printf-style formatting; %s arguments are UTF-8.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    // Loads a string of the module's string table; false when it has none.
    BOOL LoadString(UINT id);

    const char* GetString() const { return text_.c_str(); }
    operator const char*() const { return text_.c_str(); }  // NOLINT: as the framework's
    const std::string& Utf8() const { return text_; }
    std::string Gbk() const { return toGbk(text_); }

    CString& operator+=(const CString& other) {
        text_ += other.text_;
        return *this;
    }
    bool operator==(const CString& o) const { return text_ == o.text_; }
    bool operator!=(const CString& o) const { return text_ != o.text_; }
    bool operator==(const char* o) const { return text_ == (o ? o : ""); }

private:
    std::string text_;
};
