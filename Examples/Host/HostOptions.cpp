/*
 * Reads the switches from left to right into options and stops at the first one it can't accept,
 * with a message that ends in the usage text. Fields without a switch keep the value the caller
 * passed in, and those set before an error stay set.
 */
#include "HostOptions.h"

#include <cmath>
#include <cwchar>

namespace VTLExample {
namespace {

// The message for --seconds spells this limit out, so change both together.
constexpr double kMaxSeconds = 3600.0;

std::string Narrow(const std::wstring& text)
{
    std::string out;
    // Control characters and anything beyond ASCII become '?', which keeps the message on one
    // line.
    for (wchar_t c : text)
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

bool ParseHostOptions(int argc, wchar_t** argv, HostOptions& options, std::string& error)
{
    const std::string usage = " (switches: --opengl, --seconds N, --screenshots DIR)";
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--opengl") {
            options.openGL = true;
        } else if (arg == L"--seconds") {
            wchar_t* end = nullptr;
            const double seconds = hasValue ? std::wcstod(argv[i + 1], &end) : 0.0;
            // hasValue is tested first because end is still null without a value. "12x" fails as
            // end stops at the x; isfinite is needed for "nan", which passes both range
            // comparisons.
            if (!hasValue || end == argv[i + 1] || *end != L'\0' || !std::isfinite(seconds) || seconds <= 0.0 ||
                seconds > kMaxSeconds) {
                error = "--seconds needs a number of seconds above 0 and at most 3600" + usage;
                return false;
            }
            options.seconds = seconds;
            ++i;
        } else if (arg == L"--screenshots") {
            if (!hasValue || argv[i + 1][0] == L'\0') {
                error = "--screenshots needs a folder" + usage;
                return false;
            }
            options.screenshotFolder = argv[++i];
        } else {
            error = "unknown switch \"" + Narrow(arg) + "\"" + usage;
            return false;
        }
    }
    return true;
}

} // namespace VTLExample
