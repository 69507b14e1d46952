#pragma once
#include <stdexcept>
#include <string>

namespace qivcore {

// The core library's null-pointer exception: something used an empty reference or holder.
class NullPtrException : public std::runtime_error {
public:
    explicit NullPtrException(const std::string& typeName)
        : std::runtime_error("null pointer of type " + typeName), typeName_(typeName) {}
    // The type of the empty reference, as debug::GetTypeName gives it.
    const std::string& TypeName() const { return typeName_; }

private:
    std::string typeName_;
};

namespace config {

// Throws NullPtrException naming typeName.
[[noreturn]] void DoThrowNullPtrException(const char* typeName);
[[noreturn]] void DoThrowNullPtrException(const std::string& typeName);

} // namespace config
} // namespace qivcore
