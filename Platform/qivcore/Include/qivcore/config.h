#pragma once
#include <functional>
#include <string>

namespace qivcore {
namespace config {

using InitializeFunction = bool (*)();
using InitializerHook = void (*)();

struct InitializerDependency {
    unsigned char flags = 0;
    const char* name = nullptr;
};

constexpr int kInitializerDependencyCount = 16;

// Registers a module initialiser at load; the registrar runs registered initialisers in
// dependency order when the application starts them.
class InitializerRegistrar {
public:
    InitializerRegistrar(const char* name, unsigned contextFlags, InitializeFunction initialize,
                         InitializerHook second, InitializerHook third,
                         const InitializerDependency (&dependencies)[kInitializerDependencyCount]);
};

// Runs every registered initialiser not yet run, each after its dependencies.
void RunRegisteredInitializers();

// Runs done at once when the named initialiser has completed, else when it completes;
// error when it fails.
void ExecuteOnInitializationCompleted(const char* name, std::function<void()> done,
                                      std::function<void()> error);

using ModuleConfigureFunction = void (*)();
void SetConfigurationForModule(const char* module, ModuleConfigureFunction configure);
// The configuration registered for a module, or null.
ModuleConfigureFunction GetConfigurationForModule(const char* module);

} // namespace config
} // namespace qivcore
