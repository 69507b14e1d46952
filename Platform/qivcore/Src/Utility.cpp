/*
 * Implements error texts, a performance-counter clock, GUIDs and dictionary values. Error lookup
 * falls back in steps from the system's message to a hexadecimal text, so the result is not left
 * empty. GUIDs are created by COM, parsed from and printed to their usual text form, and compared
 * field by field. A dictionary value's kind selects which stored member counts when it is printed
 * or compared.
 */
#include "qivcore/utility.h"
#include "qivcore/string.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>

namespace qivcore {
namespace utility {
namespace {

std::wstring SystemText(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast of a pointer to a pointer and the LocalFree below. IGNORE_INSERTS leaves
    // placeholders such as %1 alone, as there are no arguments to fill them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n && buffer)
        text.assign(buffer, n);
    if (buffer)
        LocalFree(buffer);
    // System messages usually end in a line break. A text of nothing but such characters becomes
    // empty, which GetErrorString treats as not found.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text;
}

} // namespace

std::wstring GetErrorString(long code)
{
    const DWORD value = static_cast<DWORD>(code);
    // For 0x80070005 the whole code is tried first; if that has no text, its facility is 7
    // (Win32), so code 5 is looked up.
    std::wstring text = SystemText(value);
    // An HRESULT that wraps a Win32 code: the system may know only the Win32 code.
    if (text.empty() && HRESULT_FACILITY(value) == FACILITY_WIN32)
        text = SystemText(HRESULT_CODE(value));
    if (text.empty()) {
        wchar_t buffer[40];
        std::swprintf(buffer, 40, L"Unknown error 0x%08X", static_cast<unsigned>(value));
        text = buffer;
    }
    return text;
}

std::int64_t Timer::NowNanoseconds()
{
    // The frequency does not change while the system runs, so one query is enough.
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    // Seconds and rest are scaled separately because the full count times 1000000000 would soon
    // overflow: at 10 MHz after about 922 seconds. There, 25000000 ticks give 2 seconds and a rest
    // of 5000000, together 2500000000 ns.
    const LONGLONG seconds = c.QuadPart / frequency;
    const LONGLONG rest = c.QuadPart % frequency;
    return seconds * 1000000000LL + rest * 1000000000LL / frequency;
}

Guid Guid::CreateUnique()
{
    GUID g;
    Guid out;
    // On failure the caller gets a default Guid, the value IsNull compares with.
    if (FAILED(CoCreateGuid(&g)))
        return out;
    out.data1 = g.Data1;
    out.data2 = g.Data2;
    out.data3 = g.Data3;
    for (int i = 0; i < 8; ++i)
        out.data4[i] = g.Data4[i];
    return out;
}

bool Guid::FromString(const std::wstring& text, Guid& out)
{
    std::wstring t = text;
    // Braces are accepted only as a pair.
    if (t.size() == 38 && t.front() == L'{' && t.back() == L'}')
        t = t.substr(1, 36);
    // The length is tested first, which keeps the fixed positions used from here on in range.
    if (t.size() != 36 || t[8] != L'-' || t[13] != L'-' || t[18] != L'-' || t[23] != L'-')
        return false;
    // Reads count hex digits of either case starting at at, and stops with false at any other
    // character. Each digit shifts v by four bits: "1F" gives 1, then 16 + 15 = 31.
    auto hex = [&](std::size_t at, std::size_t count, std::uint64_t& v) {
        v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const wchar_t c = t[at + i];
            int d = (c >= L'0' && c <= L'9') ? c - L'0' : (c >= L'a' && c <= L'f') ? c - L'a' + 10
                  : (c >= L'A' && c <= L'F') ? c - L'A' + 10 : -1;
            if (d < 0)
                return false;
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        return true;
    };
    std::uint64_t v;
    // Filled in place of out, so out keeps its old value when the text is rejected halfway.
    Guid g;
    if (!hex(0, 8, v)) return false;
    g.data1 = static_cast<std::uint32_t>(v);
    if (!hex(9, 4, v)) return false;
    g.data2 = static_cast<std::uint16_t>(v);
    if (!hex(14, 4, v)) return false;
    g.data3 = static_cast<std::uint16_t>(v);
    // Where the digit pairs of the last eight bytes start; the step from 21 to 24 skips the dash
    // at 23.
    const std::size_t at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!hex(at[i], 2, v)) return false;
        g.data4[i] = static_cast<std::uint8_t>(v);
    }
    out = g;
    return true;
}

std::wstring Guid::AsString() const
{
    // Holds the 38 characters and the terminator. FromString accepts this form.
    wchar_t buffer[40];
    std::swprintf(buffer, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3, data4[0],
                  data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buffer;
}

bool Guid::IsNull() const
{
    return *this == Guid();
}

bool operator==(const Guid& a, const Guid& b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return false;
    return true;
}

bool operator<(const Guid& a, const Guid& b)
{
    // The first differing field decides, with the bytes compared last. Equal Guids give false both
    // ways, as ordered containers require.
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return a.data4[i] < b.data4[i];
    return false;
}

DictionaryValue::DictionaryValue(const std::wstring& text) : kind_(Kind::String), text_(string::UTF16toStdString(text)) {}

std::string DictionaryValue::ToString() const
{
    switch (kind_) {
    case Kind::Empty: return std::string();
    case Kind::String: return text_;
    // A Bool is kept in unsigned_, which is why operator== can treat it together with Unsigned.
    case Kind::Bool: return unsigned_ ? "true" : "false";
    case Kind::Unsigned: return std::to_string(unsigned_);
    case Kind::Signed: return std::to_string(signed_);
    case Kind::Double: {
        char buffer[64];
        // %g keeps six significant digits, so 1234567.0 becomes 1.23457e+06.
        std::snprintf(buffer, sizeof(buffer), "%g", double_);
        return buffer;
    }
    }
    return std::string();
}

bool operator==(const DictionaryValue& a, const DictionaryValue& b)
{
    // Values of different kinds are unequal even when they print alike, such as Signed 1 and
    // Unsigned 1.
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case DictionaryValue::Kind::Empty: return true;
    case DictionaryValue::Kind::String: return a.text_ == b.text_;
    case DictionaryValue::Kind::Bool:
    case DictionaryValue::Kind::Unsigned: return a.unsigned_ == b.unsigned_;
    case DictionaryValue::Kind::Signed: return a.signed_ == b.signed_;
    case DictionaryValue::Kind::Double: return a.double_ == b.double_;
    }
    return false;
}

} // namespace utility
} // namespace qivcore
