#include "FrameLayout.h"

namespace FWY {
namespace {

// Fields of the property word (the high half of a pixel-format code).
bool IsDecodable(std::uint32_t h) { return (h & 0x180000) == 0x80000; }
std::uint32_t ChannelLayout(std::uint32_t h) { return h & 0x700; }
std::uint32_t SubSampling(std::uint32_t h) { return (h >> 11) & 0x3; }
std::uint32_t PlaneCode(std::uint32_t h) { return h & 0x600000; }

int DepthBits(std::uint32_t h)
{
    if (!IsDecodable(h))
        return 0;
    static const int bits[8] = {8, 10, 16, 16, 24, 32, 0, 0};
    return bits[(h >> 1) & 0x7];
}

// Planar 4:2:0 in three planes (Y, then U and V at half width and height), as whole frames or
// as field pictures.
bool IsPlanar420(std::uint32_t h)
{
    const std::uint32_t kind = h & 0x78000;
    return (h & 0x1) && (h & 0x1800) == 0x1800 && kind >= 0x48000 && kind <= 0x70000;
}

// Bytes of one pixel of a packed format; 0 when the format is not packed or not known.
int PackedBytesPerPixel(std::uint32_t h)
{
    const int d = DepthBits(h);
    if (PlaneCode(h) == 0x400000)
        return 0; // planar
    if (IsDecodable(h) && SubSampling(h) == 0 && ChannelLayout(h) != 0)
        return d * 4 / 8;
    if (IsDecodable(h) && SubSampling(h) == 1) {
        if ((h & 0x1) && PlaneCode(h) == 0x200000)
            return 2;
        if (d != 10)
            return d * 2 / 8;
        return ChannelLayout(h) == 0x300 ? 4 : 0;
    }
    if (d == 10)
        return 4;
    if (IsDecodable(h) && SubSampling(h) == 0 && ChannelLayout(h) == 0)
        return d * 3 / 8;
    return 0;
}

std::size_t AlignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

bool ComputeFrameLayout(qivmediatypes::PixelFormat format, int width, int height, std::size_t alignment,
                        FrameLayout& layout)
{
    layout = FrameLayout();
    if (width <= 0 || height <= 0 || alignment == 0)
        return false;
    const std::uint32_t h = qivmediatypes::PixelFormatHighWord(format);
    auto addPlane = [&](int planeWidth, int planeHeight, std::size_t bytesPerSample) {
        PlaneLayout plane;
        plane.width = planeWidth;
        plane.height = planeHeight;
        plane.rowBytes = AlignUp(static_cast<std::size_t>(planeWidth) * bytesPerSample, alignment);
        plane.start = layout.size;
        layout.size += plane.rowBytes * static_cast<std::size_t>(planeHeight);
        layout.planes.push_back(plane);
    };
    if (IsPlanar420(h)) {
        const int bits = DepthBits(h);
        if (bits == 0)
            return false;
        const std::size_t sampleBytes = static_cast<std::size_t>((bits + 7) / 8);
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        addPlane(width, height, sampleBytes);
        addPlane(chromaWidth, chromaHeight, sampleBytes);
        addPlane(chromaWidth, chromaHeight, sampleBytes);
        return true;
    }
    const int bytesPerPixel = PackedBytesPerPixel(h);
    if (bytesPerPixel <= 0)
        return false;
    // 4:2:2 pixels come in pairs: an odd row ends with a whole pair.
    const int storedWidth = SubSampling(h) == 1 ? (width + 1) / 2 * 2 : width;
    addPlane(storedWidth, height, static_cast<std::size_t>(bytesPerPixel));
    layout.planes.back().width = width;
    return true;
}

} // namespace FWY
