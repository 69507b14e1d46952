/*
 * Supplies the pipeline tests with a scripted compute stream, a device whose sharing and
 * capability answers can be altered, and helpers that read pixels back as floats. SharingDevice
 * passes calls to the shared test device and steps in only where a test needs a refusal or a
 * record. PixelAt decodes a pixel of a tightly packed image, and Tolerance gives the difference to
 * accept for the same format.
 */
#include "PipelineTestSupport.h"

#include "DirectXTestSupport.h"

#include "DirectX/DirectXContext.h"

#include "Kestrum/TestControls.h"
#include "Mervane/TestControls.h"

#include <cmath>
#include <cstring>

namespace VTLTest {

using Microsoft::WRL::ComPtr;

std::shared_ptr<KSM::ComputeEvent> ScriptedStream::GetCurrentEvent()
{
    // Counted even when no event is given, so a test sees that the stream was asked.
    ++eventsTaken;
    if (!givesEvents)
        return nullptr;
    auto event = std::make_shared<CountingEvent>();
    // The lock covers only the shared list; the event is created outside it. The list and the
    // caller share ownership of the event.
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    return event;
}

SharingDevice::SharingDevice() : FaultInjectingDevice(VTL::testing::TestDevice()) {}

SharingDevice::~SharingDevice()
{
    // Closes the duplicates kept by CreateSharedHandle. The handles given to callers are not in
    // this list.
    for (const auto& entry : handles)
        CloseHandle(entry.first);
}

HRESULT STDMETHODCALLTYPE SharingDevice::CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES*,
                                                            DWORD access, LPCWSTR, HANDLE* handle)
{
    if (refuseSharedHandles || !object || !handle)
        return E_NOTIMPL;
    // The caller owns the handle and closes it; the copy kept here tells the test it was closed.
    const HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE watched = nullptr;
    // The duplicate refers to the same event object but is a handle of its own, and stays valid
    // when the caller closes the other.
    DuplicateHandle(GetCurrentProcess(), made, GetCurrentProcess(), &watched, 0, FALSE, DUPLICATE_SAME_ACCESS);
    handles.emplace_back(watched, access);
    ++sharedHandlesMade;
    *handle = made;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SharingDevice::CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS flags, REFIID riid,
                                                     void** fence)
{
    // Goes past the base class to the real device, so the fence is a plain one and lastFence is
    // not updated. The same holds for queues and lastQueue below.
    return inner_->CreateFence(initialValue, flags, riid, fence);
}

HRESULT STDMETHODCALLTYPE SharingDevice::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* description, REFIID riid,
                                                            void** queue)
{
    return inner_->CreateCommandQueue(description, riid, queue);
}

HRESULT STDMETHODCALLTYPE SharingDevice::CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size)
{
    // Fails just this one query and leaves data unwritten; other features still get the real
    // answer.
    if (feature == D3D12_FEATURE_ROOT_SIGNATURE && refuseRootSignatureQuery)
        return E_INVALIDARG;
    return inner_->CheckFeatureSupport(feature, data, size);
}

HRESULT STDMETHODCALLTYPE SharingDevice::CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T length,
                                                             REFIID riid, void** rootSignature)
{
    ComPtr<ID3D12VersionedRootSignatureDeserializer> deserializer;
    // Records the version the blob was serialized with, before any conversion. A blob that cannot
    // be read adds no entry but is still passed on, so the real device decides about the error.
    if (SUCCEEDED(D3D12CreateVersionedRootSignatureDeserializer(blob, length, IID_PPV_ARGS(&deserializer))))
        rootSignatureVersions.push_back(deserializer->GetUnconvertedRootSignatureDesc()->Version);
    return inner_->CreateRootSignature(nodeMask, blob, length, riid, rootSignature);
}

LUID* STDMETHODCALLTYPE SharingDevice::GetAdapterLuid(LUID* luid)
{
    inner_->GetAdapterLuid(luid);
    if (claimOtherAdapter)
        luid->LowPart ^= 0x5A5A;
    return luid;
}

ComPtr<SharingDevice> MakeSharingDevice()
{
    ComPtr<SharingDevice> device;
    device.Attach(new SharingDevice());
    return device;
}

bool EnsureDirectXContext()
{
    // A function-local static is initialized once, even with several threads calling, so the
    // start-up runs a single time per process and is not repeated if it fails. Its result is not
    // used; the return value asks for the context on each call.
    static const bool started = [] {
        MVN::testing::SetGPUAccelerationAvailable(true);
        return KSM::Initialize(false, true, false, false, true, KSM::KernelLoadAction(0), nullptr, nullptr, nullptr);
    }();
    (void)started;
    return static_cast<bool>(VTL::DirectXContext::GetInstance(true));
}

bool IsOpenHandle(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

std::size_t BytesPerPixel(DXGI_FORMAT format)
{
    // Formats other than the half-float one count as 4 bytes, which fits the 8-bit and 10:10:10:2
    // layouts decoded in PixelAt.
    return format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
}

namespace {

float HalfToFloat(std::uint16_t half)
{
    const int sign = (half >> 15) & 1;
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    float value;
    // Subnormals have no implied leading bit and count in steps of 2^-24. A normal value adds the
    // implied 1024: 0x3E00 has exponent 15 and mantissa 512, so 1536 * 2^-10 = 1.5.
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    return sign ? -value : value;
}

} // namespace

Rgba PixelAt(const std::vector<std::uint8_t>& bytes, DXGI_FORMAT format, std::uint32_t width, std::uint32_t x,
             std::uint32_t y)
{
    // Assumes rows without padding and checks no bounds: x must be below width, and bytes must
    // reach to row y.
    const std::uint8_t* pixel = bytes.data() + (static_cast<std::size_t>(y) * width + x) * BytesPerPixel(format);
    switch (format) {
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
        std::uint32_t packed;
        std::memcpy(&packed, pixel, 4);
        // Red sits in the lowest bits and alpha in the top two. 0xC00003FF decodes to red 1, green
        // 0, blue 0, alpha 1.
        return {(packed & 0x3FF) / 1023.0f, ((packed >> 10) & 0x3FF) / 1023.0f, ((packed >> 20) & 0x3FF) / 1023.0f,
                (packed >> 30) / 3.0f};
    }
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
        std::uint16_t halves[4];
        std::memcpy(halves, pixel, 8);
        return {HalfToFloat(halves[0]), HalfToFloat(halves[1]), HalfToFloat(halves[2]), HalfToFloat(halves[3])};
    }
    default:
        return {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, pixel[3] / 255.0f};
    }
}

float Tolerance(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        // One and a half steps of the format, which lets a channel be off by one through rounding
        // but not by two.
        return 1.5f / 255.0f;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return 1.5f / 1023.0f;
    default:
        return 0.002f;
    }
}

} // namespace VTLTest
