#pragma once
#include <string>
#include <vector>

// Controls of the core library that only tests use.
namespace qivcore {
namespace testing {

// Debug database.
void SetDebugEntry(const std::string& key, const std::string& value);
void ClearDebugEntry(const std::string& key);
void ClearDebugDatabase();

// Initialiser registrar.
struct RegisteredInitializer {
    std::string name;
    unsigned contextFlags = 0;
    std::vector<std::string> dependencies;
};
std::vector<RegisteredInitializer> GetRegisteredInitializers();
// Marks an initialiser as completed (or failed) as if the registrar had run it.
void CompleteInitializer(const std::string& name, bool succeeded = true);

} // namespace testing
} // namespace qivcore
