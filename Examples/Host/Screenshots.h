#pragma once
// Screenshots: what the screen shows in a rectangle, written as a PNG file through the Windows
// Imaging Component.
#include <windows.h>

#include <string>

namespace VTLExample {

// Makes the folder when it is missing and checks that files can be written into it. False with a
// one-line message in error when not.
bool PrepareScreenshotFolder(const std::wstring& folder, std::string& error);

// Reads the screen's pixels inside rect (desktop coordinates) and writes them to path as a PNG.
bool WriteScreenshot(const RECT& rect, const std::wstring& path, std::string& error);

} // namespace VTLExample
