#include "BuiltInFont.h"

namespace VTL {
namespace {

// Rendered at build time by Tools/FontGenerator.
const std::uint8_t kBuiltInFont[] = {
#include "BuiltInFontData.inc"
};

} // namespace

BuiltInFontData GetBuiltInFont()
{
    return {kBuiltInFont, sizeof kBuiltInFont};
}

} // namespace VTL
