/*
 * Adds the probe log to the compatibility report by registering a writer callback with the
 * report's section registry. The writer takes the probe lock first and the log lock second, and
 * holds both while it copies the text.
 */
#include "GravnikReportSection.h"

#include "GravnikHost/Gravnik.h"
#include "GravnikLog.h"
#include "TracedLock.h"

namespace VTL {

void RegisterGravnikLogSection(qivsystemcompatibilityreport::LogSectionWriter writer, std::uint32_t flags)
{
    using qivsystemcompatibilityreport::ILogSectionRegistry;
    qivcore::classref::InterfaceRef<qivcore::classref::UnknownBase> object;
    // A negative result means failure; the object is tested as well before it is queried.
    if (qivcore::classref::ClassFactory::CreateInstanceRef(ILogSectionRegistry::kInterfaceID, object) < 0 || !object)
        return;
    const auto registry = qivcore::classref::InterfaceRef<ILogSectionRegistry>::Query(object.get());
    if (registry)
        registry->RegisterLogSection(std::move(writer), flags);
}

void WriteGravnikLogSection(qivcore::UTF8StringStream& report, qivcore::filesupport::File&)
{
    // The probe mutex first: a run in progress still writes to the log.
    ProbeLock probe("WriteGravnikLogSection");
    report << "Gravnik Log:" << "\n" << std::flush;
    TracedLock log(GravnikLogMutex(), "WriteGravnikLogSection");
    // Without the log lock the section consists of its title alone.
    if (log)
        report << GetGravnikLog();
}

bool RegisterGravnikReportSection()
{
    RegisterGravnikLogSection(&WriteGravnikLogSection, 0x1100);
    return true;
}

} // namespace VTL
