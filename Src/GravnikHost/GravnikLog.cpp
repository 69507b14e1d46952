#include "GravnikLog.h"

#include "Gravnik.h"
#include "TracedLock.h"

#include "qivcore/threads.h"
#include "qivsystemcompatibilityreport/Report.h"

#include <sstream>

#include <windows.h>

namespace VTL {
namespace {

qivcore::threads::RecursiveMutex g_gravnikLogMutex;
std::ostringstream g_gravnikLog;

std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

} // namespace

qivcore::threads::RecursiveMutex& GravnikLogMutex()
{
    return g_gravnikLogMutex;
}

void AppendGravnikLog(const std::string& utf8Text)
{
    TracedLock lock(g_gravnikLogMutex, "AppendGravnikLog");
    if (lock)
        g_gravnikLog << utf8Text;
}

std::string GetGravnikLog()
{
    TracedLock lock(g_gravnikLogMutex, "GetGravnikLog");
    return lock ? g_gravnikLog.str() : std::string();
}

bool WriteGravnikLogSection()
{
    qivsystemcompatibilityreport::RegisterReportSection(
        L"Gravnik Log:", [](std::wostream& out) {
            // A running probe is still writing its launches: the report shows them whole.
            ProbeLock probe("Gravnik Log report");
            out << Utf8ToWide(GetGravnikLog());
        });
    return true;
}

} // namespace VTL
