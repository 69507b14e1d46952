#pragma once
#include <string>

namespace qivcore {
namespace filesupport {

// A folder by its full path (UTF-16, always ending in a backslash).
class Dir {
public:
    Dir() = default;
    explicit Dir(const std::wstring& path);

    const std::wstring& GetFullPath() const { return path_; }
    bool Exists() const;

    // The folder of the application's executable.
    static Dir AppDir();

private:
    std::wstring path_;
};

namespace commondirs {
// The folder of the running executable.
Dir ExecutableDir();
} // namespace commondirs

// A file by its full path (UTF-16).
class File {
public:
    File() = default;
    explicit File(const std::wstring& fullPath);
    // A path relative to a folder; '/' and '\' both separate.
    File(const Dir& dir, const std::wstring& relativePath);
    File(const Dir& dir, const std::string& relativePathUtf8);

    const std::wstring& GetFullPath() const { return path_; }
    bool Exists() const;

private:
    std::wstring path_;
};

} // namespace filesupport

namespace utility {
struct FileUtils {
    // path with a backslash at its end (added unless it ends in '\' or '/').
    static std::wstring AddTrailingSlash(const std::wstring& path);
};
} // namespace utility
} // namespace qivcore
