// Makes a Direct3D 11 buffer that OpenCL and a second Direct3D 11 device both reach. The factory
// creates the buffer on the device that OpenCL shares through, and hands the object out only once
// its OpenCL memory exists. GetDisplayBuffer later opens the same buffer on the display's device
// and remembers that pair until another device asks. The pair is kept without a lock, so
// concurrent calls need ordering from outside. The version macro must stand before the first
// include that reaches cl.h, which reads it.
#define CL_TARGET_OPENCL_VERSION 120
#include "DirectX/Interop/DirectX11CLInteropBuffer.h"

#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Kestrum/Kestrum.h"

#include <CL/cl.h>
#include <CL/cl_d3d11.h>

#include <limits>

namespace VTL {

using Microsoft::WRL::ComPtr;

qivcore::allocator::UniquePtr<DirectX11CLInteropBuffer> CreateDirectX11CLInteropBuffer(
    const std::shared_ptr<KSM::Device>& computeDevice, std::uint64_t size)
{
    if (size == 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: buffer size can't be 0.");
        return nullptr;
    }
    // ByteWidth is a 32-bit UINT: 4294967295 passes, while 4294967296 is refused, as the cast
    // below would turn it into 0.
    if (size > std::numeric_limits<UINT>::max()) {
        VTL_DX_TRACE(5, "[DirectX] Error: buffer size " << size << " does not fit a d3d11 buffer.");
        return nullptr;
    }
    // A null compute device gives a null sharing device, so the next test stops before it would
    // call GetFramework through the null pointer.
    ID3D11Device* sharingDevice = computeDevice ? computeDevice->GetD3D11Device() : nullptr;
    if (!sharingDevice || computeDevice->GetFramework() != KSM::DeviceFramework::OpenCL) {
        VTL_DX_TRACE(5, "[DirectX] Error: invalid KSM device.");
        return nullptr;
    }
    ComPtr<ID3D11Device1> d3d11Device;
    if (FAILED(sharingDevice->QueryInterface(IID_PPV_ARGS(d3d11Device.GetAddressOf())))) {
        VTL_DX_TRACE(5, "Error: ID3D11Device1 - ID3D11Device QI Failed");
        return nullptr;
    }
    D3D11_BUFFER_DESC description{};
    description.ByteWidth = static_cast<UINT>(size);
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    description.CPUAccessFlags = 0;
    // OpenOnDisplayDevice depends on this flag: GetSharedHandle fails for a buffer made without
    // it.
    description.MiscFlags = D3D11_RESOURCE_MISC_SHARED;
    description.StructureByteStride = 0;
    ComPtr<ID3D11Buffer> buffer;
    const HRESULT hr = d3d11Device->CreateBuffer(&description, nullptr, buffer.GetAddressOf());
    if (FAILED(hr)) {
        TraceHResult(5, "Error: Create d3d11 buffer failed: ", hr);
        return nullptr;
    }
    auto interop = qivcore::allocator::MakeUnique<DirectX11CLInteropBuffer>(computeDevice, std::move(d3d11Device),
                                                                            std::move(buffer));
    // The constructor cannot report a failure, so the OpenCL memory is made in this second step. A
    // half-made object is destroyed here, and its destructor copes with a null clMemory_.
    if (interop->CreateCLMemory() < 0) {
        interop.reset();
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create DX11-CL Interop Buffer.");
        return nullptr;
    }
    return interop;
}

DirectX11CLInteropBuffer::DirectX11CLInteropBuffer(std::shared_ptr<KSM::Device> computeDevice,
                                                   ComPtr<ID3D11Device1> computeD3D11Device,
                                                   ComPtr<ID3D11Buffer> computeBuffer)
    : computeDevice_(std::move(computeDevice)), computeD3D11Device_(std::move(computeD3D11Device)),
      computeBuffer_(std::move(computeBuffer))
{
}

DirectX11CLInteropBuffer::~DirectX11CLInteropBuffer()
{
    // The OpenCL memory goes first because it was made from computeBuffer_. The compute device
    // goes last because the memory's context was taken from it.
    if (clMemory_)
        clReleaseMemObject(clMemory_);
    displayBuffer_.Reset();
    displayDevice_.Reset();
    computeBuffer_.Reset();
    computeD3D11Device_.Reset();
    computeDevice_.reset();
}

ResultCode DirectX11CLInteropBuffer::CreateCLMemory()
{
    // Both entry points take the same arguments, so one function type serves either name.
    const char* name = computeDevice_->GetVendor() == KSM::DeviceVendor::NVIDIA ? "clCreateFromD3D11BufferNV"
                                                                                : "clCreateFromD3D11BufferKHR";
    const auto create = reinterpret_cast<clCreateFromD3D11BufferKHR_fn>(
        clGetExtensionFunctionAddressForPlatform(computeDevice_->GetOpenCLPlatform(), name));
    if (!create) {
        VTL_DX_TRACE(5, "[DirectX] CL Interop - Acquire clCreateFromD3D11BufferFn failed.");
        return GENERIC_FAILURE;
    }
    cl_int error = CL_SUCCESS;
    cl_mem memory = create(computeDevice_->GetOpenCLContext(), CL_MEM_READ_WRITE, computeBuffer_.Get(), &error);
    if (!memory || error != CL_SUCCESS) {
        VTL_DX_TRACE(5, "[DirectX] CL Interop - Create DX11-CL Memory failed with error: " << error);
        return GENERIC_FAILURE;
    }
    clMemory_ = memory;
    return 0;
}

ComPtr<ID3D11Buffer> DirectX11CLInteropBuffer::GetDisplayBuffer(const ComPtr<ID3D11Device>& displayDevice)
{
    // Devices are compared by address. That holds because displayDevice_ keeps a reference, so no
    // other device can take over the remembered address.
    if (displayBuffer_ && displayDevice.Get() == displayDevice_.Get())
        return displayBuffer_;
    if (OpenOnDisplayDevice(displayDevice) < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to acquire a shared handle from d3d11 buffer.");
        return nullptr;
    }
    return displayBuffer_;
}

ResultCode DirectX11CLInteropBuffer::OpenOnDisplayDevice(const ComPtr<ID3D11Device>& displayDevice)
{
    if (!displayDevice) {
        VTL_DX_TRACE(5, "[DirectX] Error: invalid d3d11 device to open shared handle.");
        return GENERIC_FAILURE;
    }
    ComPtr<IDXGIResource> dxgiResource;
    if (!computeBuffer_ || FAILED(computeBuffer_.As(&dxgiResource))) {
        VTL_DX_TRACE(5, "[DirectX] Error: DX11Buffer - DXGIResource QI Failed.");
        return GENERIC_FAILURE;
    }
    // This legacy kind of shared handle is not an NT handle and must not be passed to CloseHandle.
    HANDLE handle = nullptr;
    if (FAILED(dxgiResource->GetSharedHandle(&handle))) {
        VTL_DX_TRACE(5, "[DirectX] Error: DXGIResource resource unable to create shared handle. DX11 buffer not "
                        "created with shared flag?");
        return GENERIC_FAILURE;
    }
    // GetAddressOf does not release what the pointer holds, so without this reset the buffer
    // opened on the former device would leak.
    displayBuffer_.Reset();
    if (FAILED(displayDevice->OpenSharedResource(handle, IID_PPV_ARGS(displayBuffer_.GetAddressOf())))) {
        displayBuffer_.Reset();
        VTL_DX_TRACE(5, "[DirectX] Error: Communication between D3D device in CL and D3D for display failed.");
        return GENERIC_FAILURE;
    }
    // Recorded only after the open succeeds. If device A was open and opening on B fails,
    // displayDevice_ still names A but displayBuffer_ is empty, so the next request for A opens
    // the buffer again.
    displayDevice_ = displayDevice;
    return 0;
}

} // namespace VTL
