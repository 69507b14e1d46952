#include "LogSections.h"

#include "qivsystemcompatibilityreport/TestControls.h"

#include <mutex>
#include <utility>

namespace qivsystemcompatibilityreport {
namespace {

struct Registered {
    std::mutex mutex;
    std::vector<detail::LogSection> sections;
};

Registered& TheRegistered()
{
    static Registered* registered = new Registered;
    return *registered;
}

class LogSectionRegistry final : public ILogSectionRegistry {
public:
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        return id == ILogSectionRegistry::kInterfaceID ? static_cast<ILogSectionRegistry*>(this) : nullptr;
    }

    void RegisterLogSection(LogSectionWriter writer, std::uint32_t flags) override
    {
        Registered& r = TheRegistered();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.sections.push_back({std::move(writer), flags});
    }
};

// The class exists from load, before any initialiser that depends on the report's registrar, and
// leaves the factory with the library, whose code its creator is.
struct ClassRegistration {
    ClassRegistration()
    {
        qivcore::classref::ClassFactory::RegisterClassCreator(ILogSectionRegistry::kInterfaceID, [] {
            return qivcore::classref::InterfaceRef<qivcore::classref::UnknownBase>(
                qivcore::classref::MakeShared<LogSectionRegistry>());
        });
    }
    ~ClassRegistration() { qivcore::classref::ClassFactory::UnregisterClassCreator(ILogSectionRegistry::kInterfaceID); }
} g_classRegistration;

} // namespace

namespace detail {

std::vector<LogSection> GetLogSections()
{
    Registered& r = TheRegistered();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.sections;
}

} // namespace detail

namespace testing {

std::vector<std::uint32_t> GetLogSectionFlags()
{
    std::vector<std::uint32_t> flags;
    for (const auto& section : detail::GetLogSections())
        flags.push_back(section.flags);
    return flags;
}

} // namespace testing
} // namespace qivsystemcompatibilityreport
