#include "qivcore/memorymappedfile.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <cstring>
#include <string>
#include <vector>

using qivcore::MemoryMappedFile;

namespace {

constexpr unsigned kCreate = MemoryMappedFile::kCreateNew | MemoryMappedFile::kReadWrite; // 9
constexpr unsigned kOpen = MemoryMappedFile::kOpenExisting | MemoryMappedFile::kReadWrite;

std::string UniqueName(const char* what)
{
    static unsigned counter = 0;
    return std::string("QivMappingTest.") + what + "." + std::to_string(GetCurrentProcessId()) + "." +
           std::to_string(++counter) + "." + std::to_string(GetTickCount64());
}

std::vector<unsigned char> CurrentUserSid()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    return std::vector<unsigned char>(static_cast<unsigned char*>(sid),
                                      static_cast<unsigned char*>(sid) + GetLengthSid(sid));
}

} // namespace

TEST(QivMemoryMappedFile, NewMappingIsSharedByNameAndStartsZeroed)
{
    constexpr std::uint64_t kSize = 627944;
    const std::string name = UniqueName("shared");
    const auto created = MemoryMappedFile::Open(name, kSize, kCreate);
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->GetAddress());
    EXPECT_EQ(created->GetSize(), kSize);
    const auto* bytes = static_cast<const unsigned char*>(created->GetAddress());
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[kSize - 1], 0);

    const auto opened = MemoryMappedFile::Open(name, kSize, kOpen);
    ASSERT_TRUE(opened);
    EXPECT_NE(opened->GetAddress(), created->GetAddress());
    std::memcpy(static_cast<char*>(created->GetAddress()) + kSize - 8, "written", 8);
    EXPECT_STREQ(static_cast<const char*>(opened->GetAddress()) + kSize - 8, "written");
}

TEST(QivMemoryMappedFile, RefusesANameThatIsTaken)
{
    const std::string name = UniqueName("taken");
    auto first = MemoryMappedFile::Open(name, 4096, kCreate);
    ASSERT_TRUE(first);
    EXPECT_FALSE(MemoryMappedFile::Open(name, 4096, kCreate));
    EXPECT_FALSE(MemoryMappedFile::Open(name, 8192, kCreate)) << "whatever size is asked";

    // Also a mapping that someone else made under the name, even one anybody may open.
    const std::string foreign = UniqueName("foreign");
    const std::wstring wide(foreign.begin(), foreign.end());
    const HANDLE other = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, wide.c_str());
    ASSERT_TRUE(other);
    EXPECT_FALSE(MemoryMappedFile::Open(foreign, 4096, kCreate));
    CloseHandle(other);

    // The name is free again once its only owner is gone.
    first.reset();
    EXPECT_TRUE(MemoryMappedFile::Open(name, 4096, kCreate));
}

TEST(QivMemoryMappedFile, OnlyTheCurrentUserIsGrantedAccess)
{
    const std::string name = UniqueName("dacl");
    const auto created = MemoryMappedFile::Open(name, 4096, kCreate);
    ASSERT_TRUE(created);
    const std::wstring wide(name.begin(), name.end());
    const HANDLE handle = OpenFileMappingW(READ_CONTROL, FALSE, wide.c_str());
    ASSERT_TRUE(handle);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(dacl) << "a null DACL would let everybody in";
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    std::vector<unsigned char> user = CurrentUserSid();
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), user.data()));
    LocalFree(descriptor);
    CloseHandle(handle);
}

TEST(QivMemoryMappedFile, AnswersEmptyForWhatItCannotOpen)
{
    const std::string existing = UniqueName("small");
    const auto small = MemoryMappedFile::Open(existing, 4096, kCreate);
    ASSERT_TRUE(small);
    struct Case {
        std::string name;
        std::uint64_t size;
        unsigned mode;
        const char* why;
    };
    const Case cases[] = {
        {"", 4096, kCreate, "no name"},
        {UniqueName("zero"), 0, kCreate, "no size"},
        {UniqueName("missing"), 4096, kOpen, "nothing to open"},
        {existing, 1024 * 1024, kOpen, "smaller than asked"},
        {UniqueName("both"), 4096, kCreate | MemoryMappedFile::kOpenExisting, "create and open at once"},
        {UniqueName("neither"), 4096, MemoryMappedFile::kReadWrite, "neither create nor open"},
        {UniqueName("unknown"), 4096, kCreate | 0x100, "an unknown mode bit"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(MemoryMappedFile::Open(c.name, c.size, c.mode)) << c.why;
    EXPECT_TRUE(MemoryMappedFile::Open(existing, 4096, MemoryMappedFile::kOpenExisting)) << "read-only";
}
