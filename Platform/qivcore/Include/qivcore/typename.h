#pragma once
#include <string>
#include <typeinfo>

namespace qivcore {
namespace debug {

// The readable (demangled) name of a type, for example "VTL::ISurface".
std::string GetTypeName(const std::type_info& type);

template <typename T>
std::string GetTypeName()
{
    return GetTypeName(typeid(T));
}

} // namespace debug
} // namespace qivcore
