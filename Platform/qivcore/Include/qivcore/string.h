#pragma once
#include <ostream>
#include <sstream>
#include <string>

namespace qivcore {

// The core library's text types: narrow strings hold UTF-8, wide strings UTF-16.
using UTF8String = std::string;
using UTF16String = std::wstring;

// String streams for building messages (narrow: UTF-8, wide: UTF-16), and the output stream
// console commands write to.
using UTF8StringStream = std::ostringstream;
using UTF16StringStream = std::wostringstream;
using UTF16OutputStream = std::wostream;

namespace string {

// UTF-16 to UTF-8 (invalid sequences become U+FFFD).
std::string UTF16toStdString(const std::wstring& text);
std::string UTF16toStdString(const wchar_t* text);
inline std::string UTF16ToStdString(const std::wstring& text) { return UTF16toStdString(text); }
// UTF-8 to UTF-16 (invalid sequences become U+FFFD).
std::wstring StdToUTF16String(const std::string& text);
std::wstring StdToUTF16String(const char* text);
// A narrow string as the library's UTF-8 string (narrow strings are UTF-8 already).
inline UTF8String StdToUTF8String(const std::string& text) { return text; }

} // namespace string
} // namespace qivcore
