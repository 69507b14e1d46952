#pragma once
#include <cstdint>
#include <functional>

#include "qivcore/classref.h"
#include "qivcore/filesupport.h"
#include "qivcore/string.h"

namespace qivsystemcompatibilityreport {

// Writes one log section into the report (UTF-8 text, its own title included); the report file
// is the one being written.
using LogSectionWriter = std::function<void(qivcore::UTF8StringStream& report, qivcore::filesupport::File& reportFile)>;

// Where other libraries put their log sections. Made through the core library's class factory
// under the same identifier (the library registers the class when it is loaded).
class ILogSectionRegistry : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(ILogSectionRegistry, "{73C034E9-AB4F-474D-934F-AAA4DD5A9DA3}");
    ~ILogSectionRegistry() override = default;

    // Keeps the writer with its flags; the report calls it, in registration order, after the
    // titled sections each time it is written.
    virtual void RegisterLogSection(LogSectionWriter writer, std::uint32_t flags) = 0;
};

} // namespace qivsystemcompatibilityreport
