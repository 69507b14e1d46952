// Vistrel.dll loads three of its libraries from its own folder at load time. The test program
// sits in another folder beside other copies of them; the library's copies must win.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <string>

namespace {

std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return path;
}

std::wstring ModulePath(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

// Copies every DLL of the build folder into folder.
void CopyDlls(const std::wstring& from, const std::wstring& to)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((from + L"\\*.dll").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        ASSERT_TRUE(CopyFileW((from + L"\\" + data.cFileName).c_str(), (to + L"\\" + data.cFileName).c_str(), FALSE))
            << data.cFileName;
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

TEST(LibraryPreload, LoadsTheThreeLibrariesFromTheLibrarysOwnFolder)
{
    const std::wstring exeFolder = ExeFolder();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring libFolder = std::wstring(temp) + L"VistrelPreloadTest" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(libFolder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    CopyDlls(exeFolder, libFolder);

    for (const wchar_t* name : {L"qivsystemcompatibilityreport.dll", L"Tallyon.dll", L"Kestrum.dll"})
        ASSERT_EQ(GetModuleHandleW(name), nullptr) << "loaded before the library: " << name;

    HMODULE vistrel = LoadLibraryExW((libFolder + L"\\Vistrel.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(vistrel, nullptr) << GetLastError();
    EXPECT_EQ(ModulePath(vistrel), libFolder + L"\\Vistrel.dll");

    for (const wchar_t* name : {L"qivsystemcompatibilityreport.dll", L"Tallyon.dll", L"Kestrum.dll"}) {
        HMODULE module = GetModuleHandleW(name);
        ASSERT_NE(module, nullptr) << "not preloaded: " << name;
        const std::wstring path = ModulePath(module);
        EXPECT_TRUE(lstrcmpiW(path.c_str(), (libFolder + L"\\" + name).c_str()) == 0)
            << "loaded from the wrong folder: " << std::string(path.begin(), path.end());
    }
}

} // namespace
