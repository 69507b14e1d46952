/*
 * Converts text between UTF-16 wide strings and UTF-8 byte strings through the Win32 conversion
 * calls. In each direction the string overload does the work, and the pointer overload turns null
 * into an empty result and otherwise forwards to it.
 */
#include "qivcore/string.h"

#include <windows.h>

namespace qivcore {
namespace string {

std::string UTF16toStdString(const std::wstring& text)
{
    // The API rejects a source length of 0, so empty text has to return before the calls.
    if (text.empty())
        return std::string();
    // Without an output buffer the call only returns the size needed. The explicit source length
    // leaves out the terminator, so n does too.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::string UTF16toStdString(const wchar_t* text)
{
    return text ? UTF16toStdString(std::wstring(text)) : std::string();
}

std::wstring StdToUTF16String(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::wstring StdToUTF16String(const char* text)
{
    return text ? StdToUTF16String(std::string(text)) : std::wstring();
}

} // namespace string
} // namespace qivcore
