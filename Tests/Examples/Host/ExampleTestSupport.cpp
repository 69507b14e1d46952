/*
 * Runs the example host as a child process and gathers what it leaves for the tests to check: exit
 * code, both output streams and PNG files. RunExample sends the child's streams to two files in a
 * ScratchFolder of its own, waits, then reads them back before that folder is deleted on return.
 * ReadImage turns a PNG into the BGRA bytes that Image::At picks colours from, and NearColor and
 * Describe compare and print those colours. MonitorRects gives the desktop rectangles the pictures
 * are measured against.
 */
#include "ExampleTestSupport.h"

#include <shellapi.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <sstream>

namespace VTLExampleTest {
namespace {

using Microsoft::WRL::ComPtr;

// Cuts at the last separator and drops it, so C:\tests\a.exe gives C:\tests and callers add their
// own backslash.
std::wstring FolderOfThisProgram()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

HANDLE InheritableFile(const std::wstring& path)
{
    // The TRUE makes the handle inheritable; without it the child could not write through the
    // handle named in its startup information.
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::string text;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

} // namespace

ExampleRun RunExample(const std::wstring& arguments, DWORD timeoutMs)
{
    // Declared first, so it is destroyed last, once the handles are closed and the files read.
    ScratchFolder outputs;
    const std::wstring outPath = outputs.Path() + L"\\out.txt";
    const std::wstring errPath = outputs.Path() + L"\\err.txt";
    HANDLE out = InheritableFile(outPath);
    HANDLE err = InheritableFile(errPath);

    STARTUPINFOW startup = {sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // The quotes keep a program path with blanks in one piece. The string is not const because
    // CreateProcessW may write into its buffer.
    std::wstring commandLine = L"\"" + FolderOfThisProgram() + L"\\VistrelExampleHost.exe\" " + arguments;
    PROCESS_INFORMATION process = {};
    ExampleRun run;
    // If the process cannot be started, run keeps its defaults: finished is false and both texts
    // come back empty.
    if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        run.finished = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        if (!run.finished) {
            TerminateProcess(process.hProcess, 1);
            // TerminateProcess only asks for the end; the wait lets the child really go, and with
            // it its handles on the output files.
            WaitForSingleObject(process.hProcess, 10000);
        }
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // These handles do not share delete access, so while they were open the scratch folder could
    // not be removed.
    CloseHandle(out);
    CloseHandle(err);
    run.out = ReadWholeFile(outPath);
    run.err = ReadWholeFile(errPath);
    return run;
}

ScratchFolder::ScratchFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs running side by side apart, and the serial keeps the
    // folders within one program apart. GetTempPathW ends its result with a backslash, so none is
    // added.
    static int serial = 0;
    path_ = std::wstring(temp) + L"VistrelExampleTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++serial);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    std::wstring from = path_ + L'\0'; // a list of paths, ended by a second NUL
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // No confirmation, progress or error window may appear, as it would hold up an unattended run.
    operation.fFlags = FOF_NO_UI;
    SHFileOperationW(&operation);
}

VTLExample::PatternColor Image::At(int x, int y) const
{
    // Widening y first keeps the product out of int range trouble. In a 300 pixel wide image (149,
    // 199) starts at byte (199 * 300 + 149) * 4 = 239396. Nothing checks the range, so x and y
    // must lie inside the image.
    const std::uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return {p[2], p[1], p[0]};
}

bool ReadImage(const std::wstring& path, Image& image)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool ok = false;
    {
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICBitmapSource> converted;
        UINT width = 0;
        UINT height = 0;
        HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
        if (SUCCEEDED(hr))
            hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, &decoder);
        if (SUCCEEDED(hr))
            hr = decoder->GetFrame(0, &frame);
        // Whatever pixel format the PNG holds becomes four bytes a pixel, which the buffer size
        // and the row length of width * 4 rely on.
        if (SUCCEEDED(hr))
            hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &converted);
        if (SUCCEEDED(hr))
            hr = converted->GetSize(&width, &height);
        if (SUCCEEDED(hr)) {
            image.width = static_cast<int>(width);
            image.height = static_cast<int>(height);
            image.bgra.assign(static_cast<size_t>(width) * height * 4, 0);
            hr = converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.bgra.size()), image.bgra.data());
        }
        ok = SUCCEEDED(hr);
    }
    // Only a successful CoInitializeEx is balanced, and that includes S_FALSE for a thread already
    // set up. It fails when the thread has another apartment model; COM then works and is not this
    // function's to close.
    if (SUCCEEDED(com))
        CoUninitialize();
    return ok;
}

std::vector<RECT> MonitorRects()
{
    std::vector<RECT> rects;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            MONITORINFO info = {sizeof info};
            GetMonitorInfoW(monitor, &info);
            auto& list = *reinterpret_cast<std::vector<RECT>*>(data);
            // Windows promises no order, so the primary monitor is put in front whenever it turns
            // up; the others keep the order they came in.
            if (info.dwFlags & MONITORINFOF_PRIMARY)
                list.insert(list.begin(), info.rcMonitor);
            else
                list.push_back(info.rcMonitor);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&rects));
    return rects;
}

bool NearColor(const VTLExample::PatternColor& a, const VTLExample::PatternColor& b, int tolerance)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

std::string Describe(const VTLExample::PatternColor& c)
{
    std::ostringstream text;
    text << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")";
    return text.str();
}

} // namespace VTLExampleTest
