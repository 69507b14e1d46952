// Conversions, fills and image copies of pictures in device memory, run by the library's kernels.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "ConversionPrograms.h"
#include "DeviceBase.h"
#include "qivmediatypes/PixelFormat.h"

namespace KSM {
namespace {

using namespace qivmediatypes;

// Four float channels with an unused fourth channel, which the OpenGL display converts into.
constexpr PixelFormat kPixelFormat_4444X_16f = 0x0008031678444340;
constexpr PixelFormat kPixelFormat_4444X_32f = 0x0008031A58444340;

// Side of the square work group. Launch rounds both picture sizes up to multiples of it.
constexpr std::uint32_t kWorkGroup = 8;

struct FormatKind {
    PixelFormat format;
    PixelKind kind;
};

// Formats that differ only in their colour matrix share a kind, because YuvCoefficients reads the
// matrix from the format itself and hands it over as weights. A format must match exactly to be
// found here.
constexpr FormatKind kPackedKinds[] = {
    {kPixelFormat_BGRA_4444_8u, kKindBGRA8},      {kPixelFormat_BGRX_4444_8u, kKindBGRX8},
    {kPixelFormat_ARGB_4444_8u, kKindARGB8},      {kPixelFormat_XRGB_4444_8u, kKindXRGB8},
    {kPixelFormat_VUYA_4444_8u, kKindVUYA8},      {kPixelFormat_VUYA_4444_8u_709, kKindVUYA8},
    {kPixelFormat_VUYX_4444_8u, kKindVUYX8},      {kPixelFormat_VUYX_4444_8u_709, kKindVUYX8},
    {kPixelFormat_UYVY_422_8u, kKindUYVY},        {kPixelFormat_UYVY_422_8u_709, kKindUYVY},
    {kPixelFormat_YUYV_422_8u, kKindYUYV},        {kPixelFormat_YUYV_422_8u_709, kKindYUYV},
    {kPixelFormat_4444_16f, kKindHalf4},          {kPixelFormat_4444X_16f, kKindHalf4X},
    {kPixelFormat_4444_32f, kKindFloat4},         {kPixelFormat_4444X_32f, kKindFloat4X},
};

// The kind of a format, or -1 for one the kernels cannot read.
int KindOf(PixelFormat format)
{
    for (const FormatKind& entry : kPackedKinds)
        if (entry.format == format)
            return entry.kind;
    const std::uint32_t props = PixelFormatHighWord(format);
    // Formats outside the table are judged by their property bits. Only 8-bit 4:2:0 luma-chroma
    // with a structure from 9 to 14 is accepted, where odd values mean fields and even ones
    // frames: 9 gives kKind420Field, 10 gives kKind420Frame.
    const std::uint32_t structure = (props >> pixelprops::kPictureShift) & pixelprops::kPictureMask;
    const bool planar420 = (props & pixelprops::kLumaChroma) &&
                           (props & pixelprops::kSubsamplingMask) == pixelprops::kSubsampling420 &&
                           (props & pixelprops::kDepthMask) == pixelprops::kDepth8 && structure >= 9 && structure <= 14;
    if (planar420)
        return (structure % 2) ? kKind420Field : kKind420Frame;
    return -1;
}

// Narrower than what KindOf accepts: the 4:2:2, 4:2:0, VUYA, VUYX, ARGB and XRGB kinds serve as
// sources only.
bool IsDestinationKind(int kind)
{
    return kind == kKindBGRA8 || kind == kKindBGRX8 || kind == kKindHalf4 || kind == kKindHalf4X ||
           kind == kKindFloat4 || kind == kKindFloat4X;
}

// Bytes a row of width pixels takes in the first plane.
std::int64_t RowBytes(int kind, int width)
{
    switch (kind) {
        case kKindUYVY:
        // Two neighbouring pixels share four bytes and an odd width still needs a whole pair, so 5
        // pixels take 4 * 3 = 12 bytes.
        case kKindYUYV: return 4 * ((std::int64_t(width) + 1) / 2);
        case kKind420Frame:
        case kKind420Field: return width;
        case kKindHalf4:
        case kKindHalf4X: return 8 * std::int64_t(width);
        case kKindFloat4:
        case kKindFloat4X: return 16 * std::int64_t(width);
        default: return 4 * std::int64_t(width);
    }
}

// The weights of V on red, U on green, V on green and U on blue, then the luma scale and bias,
// by the matrix and range the format's property word names.
void YuvCoefficients(PixelFormat format, cl_float4& weights, cl_float2& scale)
{
    const std::uint32_t props = PixelFormatHighWord(format);
    const bool bt709 = (props & pixelprops::kMatrixMask) == pixelprops::kMatrix709;
    const bool video = (props & pixelprops::kVideoRange) != 0;
    static const float table[2][2][4] = {
        {{1.3965235f, -0.34279296f, -0.71134764f, 1.7650781f}, {1.5960274f, -0.39176172f, -0.81296873f, 2.0172305f}},
        {{1.5686485f, -0.18659253f, -0.46629566f, 1.8483516f}, {1.7927411f, -0.21324861f, -0.53290933f, 2.1124017f}},
    };
    // The first index picks the matrix, the second the range: 709 without video range reads
    // table[1][0], whose weight of V on red is 1.5686485. A matrix other than 709 uses the first
    // block.
    const float* w = table[bt709][video];
    weights = {{w[0], w[1], w[2], w[3]}};
    // Without video range, luma passes unchanged, with scale 1 and bias 0.
    scale = {{video ? 1.1643835f : 1.0f, video ? -0.0625f : 0.0f}};
}

// Where a picture's pixels lie in its buffer.
struct Picture {
    // Borrowed, with no reference added, so the caller keeps the buffer alive. The positions and
    // pitches below are in bytes, counted from the start of the buffer.
    cl_mem buffer = nullptr;
    int kind = -1;
    std::int64_t top = 0;
    std::int64_t pitch = 0;
    // Used by the 4:2:0 kinds only; for packed pictures the chroma fields stay 0.
    std::int64_t uPlane = 0;
    std::int64_t vPlane = 0;
    std::int64_t chromaPitch = 0;
    std::int32_t chromaRows = 0;
    cl_float4 weights{};
    cl_float2 scale{};
};

// Fills the picture of width x height pixels (x from left, rows from topRow) at offset bytes
// of the buffer; checks that it lies within the buffer.
int DescribePicture(void* buffer, std::uint64_t offset, std::int64_t pitch, PixelFormat format, int left, int topRow,
                    int width, int height, Picture& picture)
{
    picture.buffer = static_cast<cl_mem>(buffer);
    // The format is judged first, so an unsupported one is reported as such even when the buffer
    // is null as well.
    picture.kind = KindOf(format);
    if (picture.kind < 0)
        return kErrorFormatNotSupported;
    size_t size = 0;
    if (!buffer || clGetMemObjectInfo(picture.buffer, CL_MEM_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS)
        return kErrorInvalidValue;
    // Columns to the left count towards the row, so the rectangle has to end within the pitch.
    if (pitch <= 0 || left < 0 || topRow < 0 || RowBytes(picture.kind, left + width) > pitch)
        return kErrorInvalidValue;
    // Leaves left and topRow out. A caller that uses them passes them to its kernel separately.
    picture.top = static_cast<std::int64_t>(offset);
    picture.pitch = pitch;
    // The last row counts with its full pitch, so a buffer that ends right after the last pixel of
    // a padded row is refused.
    std::int64_t end = picture.top + pitch * (std::int64_t(topRow) + height);
    if (picture.kind == kKind420Frame || picture.kind == kKind420Field) {
        // The U plane follows the luma rows and the V plane follows U, both at half the pitch. For
        // 1920 x 1080 at pitch 2048 and offset 0, U starts at 2211840, V at 2764800, and the
        // picture ends at 3317760.
        picture.chromaPitch = pitch / 2;
        picture.chromaRows = (height + 1) / 2;
        // The planes are found from the height alone, so 4:2:0 pictures must start at the corner.
        // The chroma test matters for odd sizes: width 5 at pitch 5 passes the luma test, but
        // leaves 2 bytes for 3 chroma samples and is refused.
        if (left != 0 || topRow != 0 || picture.chromaPitch < (std::int64_t(width) + 1) / 2)
            return kErrorInvalidValue;
        picture.uPlane = end;
        picture.vPlane = picture.uPlane + picture.chromaPitch * picture.chromaRows;
        end = picture.vPlane + picture.chromaPitch * picture.chromaRows;
    }
    if (end > static_cast<std::int64_t>(size))
        return kErrorInvalidValue;
    YuvCoefficients(format, picture.weights, picture.scale);
    return 0;
}

// The library's kernels, loaded once per device context.
KernelHandle LibraryKernel(const std::shared_ptr<Device>& device, const char* program, const char* kernel)
{
    static std::mutex mutex;
    static std::map<std::tuple<Device*, std::uint64_t, std::string>, KernelHandle> kernels;
    // The identity changes when a context is rebuilt, so a rebuilt device misses here and loads
    // its kernels anew. The program's name is not part of the key, so kernel names must differ
    // between programs.
    const auto key = std::make_tuple(device.get(), device->GetIdentity(), std::string(kernel));
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = kernels.find(key);
        if (found != kernels.end())
            return found->second;
    }
    // Loading runs outside the lock, so a slow build does not hold up lookups for other devices.
    // Two threads may both miss and load; they then store under the same key.
    KernelHandle handle = LoadKernel(device, program, kernel);
    // A failed load is not remembered, so the next call tries again.
    if (handle) {
        std::lock_guard<std::mutex> lock(mutex);
        kernels[key] = handle;
    }
    return handle;
}

// The arguments, in order, of one launch.
class Arguments {
public:
    // The list may come back null for a kernel the device refuses. Each add then records
    // kErrorInvalidKernel, so callers can chain their adds and check once at the end.
    Arguments(Launcher& launcher, KernelHandle kernel) : list_(launcher.CreateKernelArguments(kernel, 0)) {}

    Arguments& Buffer(void* buffer) { return Check(list_ ? list_->AddBuffer(buffer) : kErrorInvalidKernel); }
    template <typename T>
    Arguments& Value(const T& value)
    {
        // The size of T is what the kernel receives, so callers cast to the fixed-width cl_ types
        // that match its parameters.
        return Check(list_ ? list_->AddValue(&value, sizeof(T), alignof(T)) : kErrorInvalidKernel);
    }
    // Adds ten arguments, in the order in which the kernel declares them. The word struct is
    // needed because inside this class the name Picture means this method.
    Arguments& Picture(const struct Picture& p)
    {
        return Buffer(p.buffer)
            .Value(cl_long(p.top))
            .Value(cl_long(p.pitch))
            .Value(cl_long(p.uPlane))
            .Value(cl_long(p.vPlane))
            .Value(cl_long(p.chromaPitch))
            .Value(cl_int(p.chromaRows))
            .Value(cl_int(p.kind))
            .Value(p.weights)
            .Value(p.scale);
    }

    int Result() const { return result_; }
    KernelArguments* List() { return list_.get(); }

private:
    Arguments& Check(int result)
    {
        // Keeps the first error; later adds still run but cannot replace it.
        if (result_ >= 0 && result < 0)
            result_ = result;
        return *this;
    }

    std::unique_ptr<KernelArguments> list_;
    int result_ = 0;
};

// Launches width x height items of the kernel; with blocking, returns once they are done.
int Launch(Launcher& launcher, KernelHandle kernel, Arguments& arguments, int width, int height, bool blocking)
{
    // Must come before List() is used: with a null list the adds have left an error here, so the
    // code below has a list to work on.
    if (arguments.Result() < 0)
        return arguments.Result();
    // The list has to be finished before the launch, which accepts only one that is ready.
    int result = arguments.List()->Finish();
    if (result < 0)
        return result;
    std::shared_ptr<Event> done;
    // Rounds up to whole groups: 1920 x 1080 gives 240 x 135 groups, while a width of 1921 gives
    // 241 groups, or 1928 items. The extra items lie outside the picture, which is why the kernels
    // are also given the true width and height.
    result = launcher.EnqueueKernel(kernel, arguments.List(), (width + kWorkGroup - 1) / kWorkGroup,
                                    (height + kWorkGroup - 1) / kWorkGroup, kWorkGroup, kWorkGroup,
                                    blocking ? &done : nullptr);
    if (result >= 0 && blocking && done)
        done->Wait();
    // Positive results count as success and become 0.
    return result < 0 ? result : 0;
}

// The device's launcher when the device can run the library's kernels, else null and a result.
Launcher* KernelLauncher(const std::shared_ptr<Device>& device, int& result)
{
    // Set before the tests, so the early exit and a device without a launcher both report
    // kErrorNoContext.
    result = kErrorNoContext;
    if (!device || device->GetFramework() != DeviceFramework::OpenCL || !device->IsInitialized())
        return nullptr;
    Launcher* launcher = device->GetLauncher();
    if (launcher)
        result = 0;
    return launcher;
}

class OpenCLImage final : public TextureImpl {
public:
    // With owns set, the wrapper takes over one reference and releases it at the end. Otherwise
    // the image is only borrowed and must outlive the wrapper.
    OpenCLImage(cl_mem image, bool owns) : image_(image), owns_(owns) {}
    ~OpenCLImage() override
    {
        if (owns_ && image_)
            clReleaseMemObject(image_);
    }
    void* GetNativeImage() const override { return image_; }

private:
    cl_mem image_;
    bool owns_;
};

} // namespace

// Checks run from cheap to costly: device, parameters, layout of both pictures, then the kernel.
// The unnamed parameters have no effect, and recycled memory or a colour conversion is refused,
// not ignored.
int PixelFormatConvert(const std::shared_ptr<Device>& device, void* source, std::int64_t sourcePitch,
                       std::uint64_t sourceFormat, void* destination, std::int32_t destinationPitch,
                       std::uint64_t destinationFormat, int width, int height, std::int32_t, bool blocking,
                       const std::shared_ptr<void>& recycledMemory,
                       const std::shared_ptr<ColorConversionParameters>& colorConversion,
                       const qivcore::utility::Guid&)
{
    int result = 0;
    Launcher* launcher = KernelLauncher(device, result);
    if (!launcher)
        return result;
    if (recycledMemory || colorConversion || width < 0 || height < 0)
        return kErrorInvalidValue;
    // An empty picture succeeds before its buffers or formats are looked at, though a usable
    // device is still required.
    if (width == 0 || height == 0)
        return 0;
    Picture from, to;
    if ((result = DescribePicture(source, 0, sourcePitch, sourceFormat, 0, 0, width, height, from)) < 0)
        return result;
    if ((result = DescribePicture(destination, 0, destinationPitch, destinationFormat, 0, 0, width, height, to)) < 0)
        return result;
    if (!IsDestinationKind(to.kind))
        return kErrorFormatNotSupported;
    KernelHandle kernel = LibraryKernel(device, "PixelConversions", "ConvertPixelsKernel");
    if (!kernel)
        return kErrorInvalidKernel;
    Arguments arguments(*launcher, kernel);
    // The source goes in with its full layout, chroma planes and weights included. The destination
    // is a packed kind by now, so its buffer, start, pitch and kind are enough.
    arguments.Picture(from)
        .Buffer(to.buffer)
        .Value(cl_long(to.top))
        .Value(cl_long(to.pitch))
        .Value(cl_int(to.kind))
        .Value(cl_int(width))
        .Value(cl_int(height));
    return Launch(*launcher, kernel, arguments, width, height, blocking);
}

// Adds no reference of its own: with takeOwnership the caller hands over the one it holds.
std::shared_ptr<TextureImpl> WrapOpenCLImage(void* image, bool takeOwnership)
{
    if (!image)
        return {};
    return std::make_shared<OpenCLImage>(static_cast<cl_mem>(image), takeOwnership);
}

// Unlike PixelFormatConvert, this takes a byte offset for the source, which DescribePicture
// includes in its bounds check. The target is an image object, so it has no pitch or format to
// pass.
int CopyBufferToImage(const std::shared_ptr<Device>& device, void* source, std::uint64_t sourceOffset,
                      std::int64_t sourcePitch, std::uint64_t sourceFormat, const std::shared_ptr<TextureImpl>& image,
                      int width, int height, bool opaque, bool blocking)
{
    int result = 0;
    Launcher* launcher = KernelLauncher(device, result);
    if (!launcher)
        return result;
    if (!image || !image->GetNativeImage() || width < 0 || height < 0)
        return kErrorInvalidValue;
    if (width == 0 || height == 0)
        return 0;
    cl_mem target = static_cast<cl_mem>(image->GetNativeImage());
    size_t imageWidth = 0, imageHeight = 0;
    // The image may be larger than the picture but not smaller. The casts to size_t are sound
    // because negative sizes have been refused above.
    if (clGetImageInfo(target, CL_IMAGE_WIDTH, sizeof(imageWidth), &imageWidth, nullptr) != CL_SUCCESS ||
        clGetImageInfo(target, CL_IMAGE_HEIGHT, sizeof(imageHeight), &imageHeight, nullptr) != CL_SUCCESS ||
        imageWidth < size_t(width) || imageHeight < size_t(height))
        return kErrorInvalidValue;
    Picture from;
    if ((result = DescribePicture(source, sourceOffset, sourcePitch, sourceFormat, 0, 0, width, height, from)) < 0)
        return result;
    KernelHandle kernel = LibraryKernel(device, "PixelImageCopies", "CopyPixelsToImageKernel");
    if (!kernel)
        return kErrorInvalidKernel;
    Arguments arguments(*launcher, kernel);
    // The flag travels as an int, since OpenCL kernels cannot take a bool argument.
    arguments.Picture(from).Buffer(target).Value(cl_int(opaque ? 1 : 0)).Value(cl_int(width)).Value(cl_int(height));
    return Launch(*launcher, kernel, arguments, width, height, blocking);
}

// Fills a rectangle without blocking: a return of 0 means the fill is queued, not done. Later
// commands on the same in-order queue run after it, but host code needs an event of its own to
// wait on.
int FillWithColor(const std::shared_ptr<Device>& device, void* buffer, std::int64_t pitch, std::uint64_t format, int x,
                  int y, int width, int height, const FillColor& color)
{
    int result = 0;
    Launcher* launcher = KernelLauncher(device, result);
    if (!launcher)
        return result;
    if (width < 0 || height < 0)
        return kErrorInvalidValue;
    if (width == 0 || height == 0)
        return 0;
    Picture picture;
    // Passing x and y here checks the whole rectangle. At 4 bytes a pixel, x = 10 with width 20
    // needs a pitch of at least 120, and y = 5 with height 10 needs 15 full rows in the buffer.
    if ((result = DescribePicture(buffer, 0, pitch, format, x, y, width, height, picture)) < 0)
        return result;
    if (!IsDestinationKind(picture.kind))
        return kErrorFormatNotSupported;
    KernelHandle kernel = LibraryKernel(device, "PixelConversions", "FillPixelsKernel");
    if (!kernel)
        return kErrorInvalidKernel;
    // The channels go in blue, green, red, alpha order, not in the usual red-first order.
    const cl_float4 value = {{color.blue, color.green, color.red, color.alpha}};
    Arguments arguments(*launcher, kernel);
    arguments.Buffer(picture.buffer)
        .Value(cl_long(picture.top))
        .Value(cl_long(picture.pitch))
        .Value(cl_int(picture.kind))
        .Value(value)
        .Value(cl_int(x))
        .Value(cl_int(y))
        .Value(cl_int(width))
        .Value(cl_int(height));
    return Launch(*launcher, kernel, arguments, width, height, false);
}

int FillWithTransparentBlack(const std::shared_ptr<Device>& device, void* buffer, std::int64_t pitch,
                             std::uint64_t format, int x, int y, int width, int height)
{
    // Relies on the default values of FillColor, so changing those changes this fill too.
    return FillWithColor(device, buffer, pitch, format, x, y, width, height, FillColor{});
}

} // namespace KSM
