#pragma once

namespace VTL {

// Registers an empty backup initialisation for the GPU foundation library; always true.
bool ConfigureFoundationBackupInit();

} // namespace VTL
