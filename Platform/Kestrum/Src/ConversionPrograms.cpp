/*
 * Holds OpenCL C source text and hands it out as three programs; nothing here compiles it, so a
 * mistake in a kernel shows only when an OpenCL driver builds the program. Two programs are a body
 * joined to a shared head that decodes one pixel of a given kind to blue, green, red, alpha
 * floats; the body then stores pixels in a buffer or an image. The third reads four-channel float
 * frames with its own code. Kernel arguments are bound by position, so the host code that fills
 * them must follow each parameter list exactly.
 */
#include "ConversionPrograms.h"

namespace KSM {
namespace {

// The KIND_ numbers repeat PixelKind by hand and must change with it. Pitches and offsets are in
// bytes; uPlane and vPlane count from the buffer's start, not from top. UYVY and YUYV read one
// four-byte group for two pixels: x = 5 takes group 2 and its second luma. In 420_FRAME, rows 0
// and 1 share chroma row 0; in 420_FIELD, rows 0 and 2 share chroma row 0, and rows 1 and 3 share
// row 1. The min keeps chroma inside its plane: field row 5 asks for chroma row 3, cut to 2 when
// there are three rows.
const char kPixelAccessSource[] = R"CL(
#define KIND_BGRA8 0
#define KIND_BGRX8 1
#define KIND_ARGB8 2
#define KIND_XRGB8 3
#define KIND_VUYA8 4
#define KIND_VUYX8 5
#define KIND_UYVY 6
#define KIND_YUYV 7
#define KIND_420_FRAME 8
#define KIND_420_FIELD 9
#define KIND_HALF4 10
#define KIND_HALF4X 11
#define KIND_FLOAT4 12
#define KIND_FLOAT4X 13

// Luma and colour-difference bytes to blue, green, red. weights: the weights of V on red, U on
// green, V on green and U on blue; scale: the luma scale and the luma bias.
float3 YuvToBgr(float y, float u, float v, float4 weights, float2 scale)
{
    const float luma = scale.x * (y / 255.0f + scale.y);
    const float cb = u / 255.0f - 0.5f;
    const float cr = v / 255.0f - 0.5f;
    const float3 bgr = (float3)(luma + weights.w * cb, luma + weights.y * cb + weights.z * cr, luma + weights.x * cr);
    return clamp(bgr, 0.0f, 1.0f);
}

// The pixel (x, y) as blue, green, red, alpha. top: byte offset of the top row; uPlane, vPlane
// and chromaPitch: the chroma planes of planar pictures; chromaRows: their rows.
float4 LoadPixel(__global const uchar* p, long top, long pitch, long uPlane, long vPlane, long chromaPitch,
                 int chromaRows, int kind, float4 weights, float2 scale, int x, int y)
{
    __global const uchar* row = p + top + (long)y * pitch;
    switch (kind) {
        case KIND_BGRA8: return convert_float4(vload4(x, row)) / 255.0f;
        case KIND_BGRX8: return (float4)(convert_float3(vload4(x, row).xyz) / 255.0f, 1.0f);
        case KIND_ARGB8: return convert_float4(vload4(x, row).wzyx) / 255.0f;
        case KIND_XRGB8: return (float4)(convert_float3(vload4(x, row).wzy) / 255.0f, 1.0f);
        case KIND_VUYA8:
        case KIND_VUYX8: {
            const float4 c = convert_float4(vload4(x, row));
            return (float4)(YuvToBgr(c.z, c.y, c.x, weights, scale), kind == KIND_VUYA8 ? c.w / 255.0f : 1.0f);
        }
        case KIND_UYVY: {
            const float4 c = convert_float4(vload4(x >> 1, row));
            return (float4)(YuvToBgr((x & 1) ? c.w : c.y, c.x, c.z, weights, scale), 1.0f);
        }
        case KIND_YUYV: {
            const float4 c = convert_float4(vload4(x >> 1, row));
            return (float4)(YuvToBgr((x & 1) ? c.z : c.x, c.y, c.w, weights, scale), 1.0f);
        }
        case KIND_420_FRAME:
        case KIND_420_FIELD: {
            const int chromaRow = min(kind == KIND_420_FRAME ? (y >> 1) : ((y >> 2) << 1) + (y & 1), chromaRows - 1);
            const long chroma = (long)chromaRow * chromaPitch + (x >> 1);
            return (float4)(YuvToBgr(row[x], p[uPlane + chroma], p[vPlane + chroma], weights, scale), 1.0f);
        }
        case KIND_HALF4: return vload_half4(x, (__global const half*)row);
        case KIND_HALF4X: return (float4)(vload_half4(x, (__global const half*)row).xyz, 1.0f);
        case KIND_FLOAT4: return vload4(x, (__global const float*)row);
        case KIND_FLOAT4X: return (float4)(vload4(x, (__global const float*)row).xyz, 1.0f);
        default: return (float4)(0.0f);
    }
}
)CL";

// Goes after kPixelAccessSource, whose names it uses. StorePixel writes only the BGRA8, BGRX8,
// half and float kinds; for another kind it stores nothing and reports nothing. Bytes are
// saturated and rounded to even: 0.5 gives 127.5 and is stored as 128, 1.2 is stored as 255, while
// float kinds keep values above 1. The size test lets the launched range be larger than the
// picture: 112 work items across a width of 100 leave 12 idle. FillPixelsKernel takes its colour
// blue first and fills a rectangle, so left 10 and width 4 cover columns 10 to 13.
const char kPixelConversionsBody[] = R"CL(
void StorePixel(__global uchar* p, long top, long pitch, int kind, int x, int y, float4 c)
{
    __global uchar* row = p + top + (long)y * pitch;
    if (kind == KIND_BGRX8 || kind == KIND_HALF4X || kind == KIND_FLOAT4X)
        c.w = 1.0f;
    switch (kind) {
        case KIND_BGRA8:
        case KIND_BGRX8: vstore4(convert_uchar4_sat_rte(c * 255.0f), x, row); break;
        case KIND_HALF4:
        case KIND_HALF4X: vstore_half4_rte(c, x, (__global half*)row); break;
        case KIND_FLOAT4:
        case KIND_FLOAT4X: vstore4(c, x, (__global float*)row); break;
        default: break;
    }
}

__kernel void ConvertPixelsKernel(__global const uchar* source, long sourceTop, long sourcePitch, long uPlane,
                                  long vPlane, long chromaPitch, int chromaRows, int sourceKind, float4 weights,
                                  float2 scale, __global uchar* destination, long destinationTop,
                                  long destinationPitch, int destinationKind, int width, int height)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    const float4 c = LoadPixel(source, sourceTop, sourcePitch, uPlane, vPlane, chromaPitch, chromaRows, sourceKind,
                               weights, scale, x, y);
    StorePixel(destination, destinationTop, destinationPitch, destinationKind, x, y, c);
}

__kernel void FillPixelsKernel(__global uchar* destination, long top, long pitch, int kind, float4 color, int left,
                               int topRow, int width, int height)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    StorePixel(destination, top, pitch, kind, left + x, topRow + y, color);
}
)CL";

// Also goes after kPixelAccessSource. write_imagef takes red first whereas LoadPixel gives blue
// first, hence the swap of c.x and c.z. The image's own format decides how the floats are stored.
// A non-zero opaque forces alpha to 1 even for kinds that carry one; for the kinds without alpha
// LoadPixel has already set it to 1.
const char kPixelImageCopiesBody[] = R"CL(
__kernel void CopyPixelsToImageKernel(__global const uchar* source, long sourceTop, long sourcePitch, long uPlane,
                                      long vPlane, long chromaPitch, int chromaRows, int sourceKind, float4 weights,
                                      float2 scale, __write_only image2d_t image, int opaque, int width, int height)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    const float4 c = LoadPixel(source, sourceTop, sourcePitch, uPlane, vPlane, chromaPitch, chromaRows, sourceKind,
                               weights, scale, x, y);
    write_imagef(image, (int2)(x, y), (float4)(c.z, c.y, c.x, opaque ? 1.0f : c.w));
}
)CL";

// Sources of four 16-bit (sourceIsFloat 0) or 32-bit (1) float channels, blue first. A negative
// source pitch reads rows stored bottom-up.
const char kDisplayConversionsBody[] = R"CL(
float4 LoadBGRA(__global const void* source, int pitch, int isFloat, int x, int y, int height)
{
    const long index = (pitch >= 0 ? (long)y * pitch : (long)(height - 1 - y) * (long)(-pitch)) + x;
    return isFloat ? vload4(index, (__global const float*)source) : vload_half4(index, (__global const half*)source);
}

uint Unorm10(float v)
{
    return convert_uint_sat_rte(clamp(v, 0.0f, 1.0f) * 1023.0f);
}

// One pixel as a 32-bit word of three 10-bit colour fields with both spare bits set: DXGI's
// R10G10B10A2 (red in the low bits) or, with glLayout, OpenGL's BGRA UNSIGNED_INT_10_10_10_2
// (blue in the top bits).
void ConvertTo10Bits(__global const void* source, __global uint* destination, int sourcePitch, uint destinationPitch,
                     int sourceIsFloat, int width, int height, int glLayout)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    const float4 c = LoadBGRA(source, sourcePitch, sourceIsFloat, x, y, height);
    destination[(long)y * destinationPitch + x] =
        glLayout ? Unorm10(c.x) << 22 | Unorm10(c.y) << 12 | Unorm10(c.z) << 2 | 3u
                 : Unorm10(c.z) | Unorm10(c.y) << 10 | Unorm10(c.x) << 20 | 3u << 30;
}

__kernel void PixelFormatConvert_BGRA_4444_32f_to_X2uRGB10uKernel(__global const void* source,
                                                                  __global uint* destination, int sourcePitch,
                                                                  uint destinationPitch, int sourceIsFloat, int width,
                                                                  int height)
{
    ConvertTo10Bits(source, destination, sourcePitch, destinationPitch, sourceIsFloat, width, height, 0);
}

__kernel void PixelFormatConvert_BGRA_4444_32f_to_BGR10uX2uKernel(__global const void* source,
                                                                  __global uint* destination, int sourcePitch,
                                                                  uint destinationPitch, int sourceIsFloat, int width,
                                                                  int height)
{
    ConvertTo10Bits(source, destination, sourcePitch, destinationPitch, sourceIsFloat, width, height, 1);
}

// Bytes red, green, blue, 255.
__kernel void PixelFormatConvert_BGRA_4444_32f_to_RGBX_4444_8uKernel(__global const void* source,
                                                                     __global uchar* destination, int sourcePitch,
                                                                     uint destinationPitch, int sourceIsFloat,
                                                                     int width, int height)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    const float4 c = LoadBGRA(source, sourcePitch, sourceIsFloat, x, y, height);
    vstore4(convert_uchar4_sat_rte((float4)(c.z, c.y, c.x, 1.0f) * 255.0f), (long)y * destinationPitch + x,
            destination);
}

// Red, green, blue, 1 as 32-bit floats (destinationIsFloat 1) or 16-bit ones (0).
__kernel void PixelFormatConvert_BGRA_4444_32f_to_RGBX_4444_32fKernel(__global const void* source,
                                                                      __global void* destination, int sourcePitch,
                                                                      int sourceIsFloat, uint destinationPitch,
                                                                      int destinationIsFloat, int width, int height)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    const float4 c = LoadBGRA(source, sourcePitch, sourceIsFloat, x, y, height);
    const float4 rgbx = (float4)(c.z, c.y, c.x, 1.0f);
    const long index = (long)y * destinationPitch + x;
    if (destinationIsFloat)
        vstore4(rgbx, index, (__global float*)destination);
    else
        vstore_half4_rte(rgbx, index, (__global half*)destination);
}
)CL";

} // namespace

std::string PixelConversionsSource()
{
    // The head has to come first: OpenCL C needs the KIND_ macros and LoadPixel declared before
    // the body uses them.
    return std::string(kPixelAccessSource) + kPixelConversionsBody;
}

// This program carries its own copy of the head, so a change to LoadPixel affects it and
// PixelConversions alike.
std::string PixelImageCopiesSource()
{
    return std::string(kPixelAccessSource) + kPixelImageCopiesBody;
}

// Unlike the other programs, these kernels count pitches in pixels, not bytes, because vload4,
// vstore4 and the uint index step by whole pixels. With height 4 and source pitch -8, row 0 starts
// at pixel 3 * 8 = 24, the last stored row. In ten-bit words pure red becomes 0xC00003FF in the
// DXGI layout and 0x00000FFF in the OpenGL one. The kernel with destinationIsFloat takes
// sourceIsFloat before destinationPitch, the other three after it; both are 32-bit integers, so a
// swap would not show in the argument sizes.
std::string DisplayConversionsSource()
{
    return kDisplayConversionsBody;
}

} // namespace KSM
