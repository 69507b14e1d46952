#pragma once
// What the example host's tests share: running the example as a child process, a scratch
// folder, and PNG files read back through the Windows Imaging Component.
#include "TestPattern.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VTLExampleTest {

struct ExampleRun {
    bool finished = false; // false when it outlived its time limit (it is then ended)
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// Runs VistrelExampleHost.exe (beside the test program) with the arguments, at most timeoutMs.
ExampleRun RunExample(const std::wstring& arguments, DWORD timeoutMs = 120000);

// A new empty folder under the temporary folder, removed with what it holds when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// An image as 32-bit BGRA rows, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;

    VTLExample::PatternColor At(int x, int y) const;
};

// False when the file is missing or not an image WIC can decode.
bool ReadImage(const std::wstring& path, Image& image);

// The desktop rectangles of the monitors, the primary one first.
std::vector<RECT> MonitorRects();

bool NearColor(const VTLExample::PatternColor& a, const VTLExample::PatternColor& b, int tolerance);
std::string Describe(const VTLExample::PatternColor& c);

} // namespace VTLExampleTest
