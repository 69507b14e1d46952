/*
 * Registers two load-time steps with the config library through static registrars. One gives a GPU
 * module an empty configuration function; the other adds a report section and names the
 * compatibility report's registrar as its dependency.
 */
#include "ModuleInitializers.h"

#include "GravnikMain/GravnikReportSection.h"

#include "qivcore/config.h"

namespace VTL {
namespace {

using qivcore::config::InitializerDependency;
using qivcore::config::InitializerRegistrar;
using qivcore::config::kInitializerDependencyCount;

void DoNothing() {}

const InitializerDependency kNoDependencies[kInitializerDependencyCount] = {};
// Just the first entry is given; any others are zero-initialised, as in kNoDependencies.
const InitializerDependency kAfterCompatibilityReport[kInitializerDependencyCount] = {
    {0, "qivsystemcompatibilityreport::SystemCompatilityReportRegistrar"}};

const InitializerRegistrar g_foundationConfiguration("Vistrel::SetKSMConfiguration", 4,
                                                     &ConfigureFoundationBackupInit, nullptr, nullptr,
                                                     kNoDependencies);
const InitializerRegistrar g_gravnikHost("Vistrel::GravnikHost", 4, &RegisterGravnikReportSection, nullptr, nullptr,
                                         kAfterCompatibilityReport);

} // namespace

bool ConfigureFoundationBackupInit()
{
    qivcore::config::SetConfigurationForModule("Kestrum::BackupInit", &DoNothing);
    return true;
}

} // namespace VTL
