#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace qivcore {
namespace utility {

// A narrow (UTF-8) string that never changes once made; copies share the text.
class ImmutableString {
public:
    ImmutableString() = default;
    ImmutableString(const char* text) : text_(text ? std::make_shared<const std::string>(text) : nullptr) {}
    ImmutableString(const std::string& text) : text_(std::make_shared<const std::string>(text)) {}

    static ImmutableString Create(const char* text) { return ImmutableString(text); }

    const std::string& str() const { return text_ ? *text_ : Empty(); }
    const char* c_str() const { return str().c_str(); }
    std::size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }

    friend bool operator==(const ImmutableString& a, const ImmutableString& b) { return a.str() == b.str(); }
    friend bool operator!=(const ImmutableString& a, const ImmutableString& b) { return !(a == b); }
    friend bool operator<(const ImmutableString& a, const ImmutableString& b) { return a.str() < b.str(); }

private:
    static const std::string& Empty()
    {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> text_;
};

} // namespace utility
} // namespace qivcore

template <>
struct std::hash<qivcore::utility::ImmutableString> {
    std::size_t operator()(const qivcore::utility::ImmutableString& s) const noexcept
    {
        return std::hash<std::string>()(s.str());
    }
};
