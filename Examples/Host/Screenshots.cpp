/*
 * Copies a rectangle of the desktop into memory with GDI and encodes it as a PNG through WIC.
 * WriteScreenshot has ReadScreen fill a pixel buffer and its stride, then hands both to a chain of
 * WIC calls. PrepareScreenshotFolder shares no state with it. Both return false on failure, with a
 * line built by Failure in error, and leave error untouched on success.
 */
#include "Screenshots.h"

#include <shlobj.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace VTLExample {
namespace {

using Microsoft::WRL::ComPtr;

std::string Narrow(const std::wstring& text)
{
    // WideCharToMultiByte fails on a length of zero, so empty text returns early.
    if (text.empty())
        return std::string();
    // Without an output buffer this call only measures. The length is passed explicitly, so the
    // count holds no terminating null and out gets exactly the bytes needed.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::string Failure(const char* what, const std::wstring& path, long code)
{
    char number[16];
    // The cast prints a negative HRESULT as its usual eight digits; a plain code of 5 becomes
    // 0x00000005.
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
    return std::string(what) + " \"" + Narrow(path) + "\" (" + number + ")";
}

// COM for the calling thread for as long as the object lives, in whatever apartment it has.
class ComScope {
public:
    // S_FALSE, for a thread already initialised, counts as success and must also be balanced. If
    // the thread is already in a single-threaded apartment the call fails, and the destructor must
    // not uninitialise.
    ComScope() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComScope()
    {
        if (initialized_)
            CoUninitialize();
    }

private:
    bool initialized_;
};

// The screen inside rect as 24-bit BGR rows, top row first, each row padded to four bytes.
bool ReadScreen(const RECT& rect, std::vector<BYTE>& pixels, UINT& stride)
{
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    // Rounds up to a multiple of four: a width of 5 gives 15 bytes and a stride of 16, a width of
    // 4 stays at 12.
    stride = (static_cast<UINT>(width) * 3 + 3) & ~3u;
    pixels.assign(static_cast<size_t>(stride) * height, 0);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    // The bitmap owns the memory that bits points to, so the pixels are copied out before
    // DeleteObject.
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
        // GDI may batch calls; the flush makes sure the blit has finished before bits is read
        // directly.
        GdiFlush();
        if (ok)
            std::memcpy(pixels.data(), bits, pixels.size());
        // A bitmap cannot be deleted while selected into a device context, so the old one goes
        // back first.
        SelectObject(memory, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

} // namespace

bool PrepareScreenshotFolder(const std::wstring& folder, std::string& error)
{
    // Missing parent folders are made too. The result is itself the error code, so GetLastError is
    // not needed here.
    const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
        error = Failure("cannot make the screenshot folder", folder, made);
        return false;
    }
    // A file made and dropped again proves the folder takes files.
    const std::wstring probe = folder + L"\\.vistrel-write-check";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Failure("cannot write into the screenshot folder", folder, static_cast<long>(GetLastError()));
        return false;
    }
    CloseHandle(file);
    return true;
}

bool WriteScreenshot(const RECT& rect, const std::wstring& path, std::string& error)
{
    std::vector<BYTE> pixels;
    UINT stride = 0;
    if (!ReadScreen(rect, pixels, stride)) {
        error = Failure("cannot read the screen for", path, static_cast<long>(GetLastError()));
        return false;
    }

    // Declared before the ComPtrs, so it is destroyed after them and every interface is released
    // before CoUninitialize.
    ComScope com;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    if (SUCCEEDED(hr))
        hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr))
        hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    if (SUCCEEDED(hr))
        hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr))
        hr = encoder->CreateNewFrame(&frame, nullptr);
    if (SUCCEEDED(hr))
        hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr))
        hr = frame->SetSize(rect.right - rect.left, rect.bottom - rect.top);
    if (SUCCEEDED(hr))
        hr = frame->SetPixelFormat(&format);
    // SetPixelFormat writes back the format the encoder will really use. Another one would misread
    // the BGR rows, so it counts as a failure.
    if (SUCCEEDED(hr) && format != GUID_WICPixelFormat24bppBGR)
        hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(hr))
        hr = frame->WritePixels(rect.bottom - rect.top, stride, static_cast<UINT>(pixels.size()), pixels.data());
    // The frame has to be committed before the encoder, whose own commit completes the PNG.
    if (SUCCEEDED(hr))
        hr = frame->Commit();
    if (SUCCEEDED(hr))
        hr = encoder->Commit();
    if (FAILED(hr)) {
        error = Failure("cannot write the screenshot", path, hr);
        return false;
    }
    return true;
}

} // namespace VTLExample
