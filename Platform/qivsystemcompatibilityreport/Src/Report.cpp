#include "qivsystemcompatibilityreport/Report.h"
#include "qivsystemcompatibilityreport/TestControls.h"

#include "LogSections.h"

#include "qivcore/config.h"

#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace qivsystemcompatibilityreport {
namespace {

struct Sections {
    std::mutex mutex;
    std::vector<std::pair<std::wstring, SectionWriter>> list;
};

Sections& TheSections()
{
    static Sections s;
    return s;
}

bool InitializeRegistrar() { return true; }

const qivcore::config::InitializerDependency kNoDependencies[qivcore::config::kInitializerDependencyCount] = {};
qivcore::config::InitializerRegistrar g_registrar("qivsystemcompatibilityreport::SystemCompatilityReportRegistrar", 4,
                                                  &InitializeRegistrar, nullptr, nullptr, kNoDependencies);

} // namespace

void RegisterReportSection(const std::wstring& title, SectionWriter writer)
{
    auto& s = TheSections();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.list.emplace_back(title, std::move(writer));
}

std::wstring ListReportSections()
{
    auto& s = TheSections();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::wstring out;
    for (const auto& section : s.list)
        out += section.first + L"\n";
    return out;
}

namespace testing {

std::wstring WriteReport()
{
    // Writers run outside the lock: a writer may take locks of its own module.
    std::vector<std::pair<std::wstring, SectionWriter>> sections;
    {
        auto& s = TheSections();
        std::lock_guard<std::mutex> lock(s.mutex);
        sections = s.list;
    }
    std::wostringstream out;
    for (const auto& section : sections) {
        out << section.first << L"\n";
        if (section.second)
            section.second(out);
        out << L"\n";
    }
    qivcore::filesupport::File reportFile;
    for (const auto& section : detail::GetLogSections()) {
        qivcore::UTF8StringStream text;
        if (section.writer)
            section.writer(text, reportFile);
        out << qivcore::string::StdToUTF16String(text.str());
    }
    return out.str();
}

} // namespace testing
} // namespace qivsystemcompatibilityreport
