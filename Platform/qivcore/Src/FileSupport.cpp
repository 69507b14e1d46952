#include "qivcore/filesupport.h"
#include "qivcore/string.h"

#include <windows.h>

namespace qivcore {
namespace filesupport {
namespace {

std::wstring Backslashes(std::wstring path)
{
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

} // namespace

Dir::Dir(const std::wstring& path) : path_(utility::FileUtils::AddTrailingSlash(Backslashes(path))) {}

bool Dir::Exists() const
{
    const DWORD a = GetFileAttributesW(path_.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

Dir Dir::AppDir()
{
    return commondirs::ExecutableDir();
}

namespace commondirs {

Dir ExecutableDir()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return Dir(slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash));
}

} // namespace commondirs

File::File(const std::wstring& fullPath) : path_(Backslashes(fullPath)) {}

File::File(const Dir& dir, const std::wstring& relativePath) : path_(dir.GetFullPath() + Backslashes(relativePath)) {}

File::File(const Dir& dir, const std::string& relativePathUtf8)
    : File(dir, string::StdToUTF16String(relativePathUtf8))
{
}

bool File::Exists() const
{
    const DWORD a = GetFileAttributesW(path_.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace filesupport

namespace utility {

std::wstring FileUtils::AddTrailingSlash(const std::wstring& path)
{
    if (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        return path;
    return path + L'\\';
}

} // namespace utility
} // namespace qivcore
