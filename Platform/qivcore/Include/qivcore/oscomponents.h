#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qivcore {
namespace utility {

// A four-part version number (for example a driver version 31.0.15.4100 as {31, 0, 15, 4100}).
struct OSComponentVersion {
    std::uint32_t parts[4] = {0, 0, 0, 0};

    OSComponentVersion() = default;
    OSComponentVersion(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) : parts{a, b, c, d} {}
    // Parses "a.b.c.d" (missing parts read as 0).
    static OSComponentVersion Parse(const std::string& text);
    std::string ToString() const;

    friend bool operator==(const OSComponentVersion& x, const OSComponentVersion& y)
    {
        for (int i = 0; i < 4; ++i)
            if (x.parts[i] != y.parts[i])
                return false;
        return true;
    }
    friend bool operator!=(const OSComponentVersion& x, const OSComponentVersion& y) { return !(x == y); }
    friend bool operator<(const OSComponentVersion& x, const OSComponentVersion& y)
    {
        for (int i = 0; i < 4; ++i)
            if (x.parts[i] != y.parts[i])
                return x.parts[i] < y.parts[i];
        return false;
    }
    friend bool operator<=(const OSComponentVersion& x, const OSComponentVersion& y) { return !(y < x); }
};

// Kinds of OS component.
enum OSComponentType : int {
    kOSComponentOperatingSystem = 0,
    kOSComponentDisplayDriver = 1,
};

struct OSComponent {
    int type = kOSComponentDisplayDriver;
    std::string name;            // UTF-8, for a display driver the adapter's name
    OSComponentVersion version;  // for a display driver the driver version
    std::string vendor;          // UTF-8, may be empty
};

// The components of the machine (operating system, display drivers) that compatibility rules
// are checked against.
class OSComponentRegistry {
public:
    // The process-wide registry. With create false, empty unless it was made before.
    static std::shared_ptr<OSComponentRegistry> Get(bool create);

    explicit OSComponentRegistry(std::vector<OSComponent> components) : components_(std::move(components)) {}

    const std::vector<OSComponent>& GetComponents() const { return components_; }
    std::vector<OSComponent> GetComponentsOfType(int type) const;

private:
    std::vector<OSComponent> components_;
};

} // namespace utility
} // namespace qivcore
