#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qivcore/nullptrexception.h"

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
// error (at once or later) when it fails. True when done ran at once.
bool ExecuteOnInitializationCompleted(const char* name, std::function<void()> done,
                                      std::function<void()> error);

using ModuleConfigureFunction = void (*)();
void SetConfigurationForModule(const char* module, ModuleConfigureFunction configure);
// The configuration registered for a module, or null.
ModuleConfigureFunction GetConfigurationForModule(const char* module);

// Runs function as a top-level call: any exception it throws is caught and traced (category
// "qivcore", level 1, with context when given). True when it returned normally.
bool ExecuteTopLevelFunction(const std::function<void()>& function, const char* context = nullptr);

// Whether this is a beta (prime) build of the application.
bool IsBetaPrime();

// The application's name: the executable's file name without its extension.
std::string GetApplicationName();

// A named group of usage values (name and text pairs, in the order they were added).
class UsageGroup {
public:
    UsageGroup(std::string name, std::string key) : name_(std::move(name)), key_(std::move(key)) {}

    const std::string& GetName() const { return name_; }
    const std::string& GetKey() const { return key_; }
    // Adds a value; a name added again gets the newer text.
    void AddValue(const std::string& name, const std::string& text);
    std::vector<std::pair<std::string, std::string>> GetValues() const;

private:
    std::string name_;
    std::string key_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> values_;
};

// Collects usage groups for the application's usage report.
class UsageLogger {
public:
    // The process-wide logger; empty when usage logging is off.
    static std::shared_ptr<UsageLogger> Get();

    std::shared_ptr<UsageGroup> CreateGroup(const std::string& name, const std::string& key);
    // The logger's identifier text (unique per process).
    std::string GetIdentifier() const;
    std::vector<std::shared_ptr<UsageGroup>> GetGroups() const;

    explicit UsageLogger(std::string identifier) : identifier_(std::move(identifier)) {}

private:
    std::string identifier_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<UsageGroup>> groups_;
};

} // namespace config
} // namespace qivcore
