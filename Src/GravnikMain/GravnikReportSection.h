#pragma once
#include "qivsystemcompatibilityreport/LogSectionRegistry.h"

#include <cstdint>

namespace VTL {

// Hands the writer to the compatibility report's log-section registry; nothing happens when the
// report library or its registry is not there.
void RegisterGravnikLogSection(qivsystemcompatibilityreport::LogSectionWriter writer, std::uint32_t flags);

// The "Gravnik Log:" section: the title, then the whole probe log, read after any probe run in
// progress has finished.
void WriteGravnikLogSection(qivcore::UTF8StringStream& report, qivcore::filesupport::File& reportFile);

// The body of the load-time initializer that registers the section; always true.
bool RegisterGravnikReportSection();

} // namespace VTL
