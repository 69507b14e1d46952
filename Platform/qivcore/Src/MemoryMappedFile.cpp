#include "qivcore/memorymappedfile.h"
#include "qivcore/string.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

namespace qivcore {
namespace {

// "O:<user>D:P(A;;GA;;;<user>)": owned by the current user, who alone is granted access; the
// protected DACL takes nothing from a parent.
PSECURITY_DESCRIPTOR MakeCurrentUserOnlyDescriptor()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    const bool have = GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != FALSE;
    CloseHandle(token);
    if (!have)
        return nullptr;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        return nullptr;
    const std::wstring text = std::wstring(L"O:") + sid + L"D:P(A;;GA;;;" + sid + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

HANDLE CreateNewMapping(const std::wstring& name, std::uint64_t size, bool readWrite)
{
    PSECURITY_DESCRIPTOR descriptor = MakeCurrentUserOnlyDescriptor();
    if (!descriptor)
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, readWrite ? PAGE_READWRITE : PAGE_READONLY,
                                        static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), name.c_str());
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    // A name that is taken may belong to someone who waits for us to write into it.
    if (mapping && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping);
        return nullptr;
    }
    return mapping;
}

} // namespace

std::shared_ptr<MemoryMappedFile> MemoryMappedFile::Open(const std::string& name, std::uint64_t size,
                                                         unsigned openMode)
{
    const unsigned how = openMode & (kCreateNew | kOpenExisting);
    if (name.empty() || size == 0 || (openMode & ~(kReadWrite | kCreateNew | kOpenExisting)) ||
        (how != kCreateNew && how != kOpenExisting) || size > static_cast<std::uint64_t>(SIZE_MAX))
        return nullptr;
    const bool readWrite = (openMode & kReadWrite) != 0;
    const std::wstring wideName = string::StdToUTF16String(name);
    const DWORD access = readWrite ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
    HANDLE mapping = how == kCreateNew ? CreateNewMapping(wideName, size, readWrite)
                                       : OpenFileMappingW(access, FALSE, wideName.c_str());
    if (!mapping)
        return nullptr;
    void* address = MapViewOfFile(mapping, access, 0, 0, static_cast<SIZE_T>(size));
    MEMORY_BASIC_INFORMATION region{};
    if (!address || !VirtualQuery(address, &region, sizeof(region)) || region.RegionSize < size) {
        if (address)
            UnmapViewOfFile(address);
        CloseHandle(mapping);
        return nullptr;
    }
    return std::shared_ptr<MemoryMappedFile>(new MemoryMappedFile(mapping, address, size));
}

MemoryMappedFile::~MemoryMappedFile()
{
    UnmapViewOfFile(address_);
    CloseHandle(mapping_);
}

} // namespace qivcore
