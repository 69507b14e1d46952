#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <utility>

namespace VTL {
namespace {

bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE MakeEvent()
{
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

TEST(UniqueHandle, ClosesWhatItOwnsOnceAndGivesUpWhatItReleases)
{
    HANDLE first = MakeEvent();
    HANDLE second = MakeEvent();
    ASSERT_TRUE(first && second);
    {
        UniqueHandle owner(first);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.Get(), first);

        UniqueHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.Get(), first);

        // Taking over another handle closes the one held.
        moved.Reset(second);
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));

        // Resetting to the handle already held keeps it open.
        moved.Reset(second);
        EXPECT_TRUE(IsOpen(second));

        // Move assignment closes the target's handle and takes the source's.
        HANDLE third = MakeEvent();
        UniqueHandle other(third);
        other = std::move(moved);
        EXPECT_FALSE(IsOpen(third));
        EXPECT_EQ(other.Get(), second);

        EXPECT_EQ(other.Release(), second);
        EXPECT_FALSE(other);
    }
    // Released, so the scope's end left it open.
    EXPECT_TRUE(IsOpen(second));
    CloseHandle(second);
}

TEST(UniqueHandle, NullAndInvalidHandlesAreEmptyAndNeverClosed)
{
    for (HANDLE empty : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        UniqueHandle owner(empty);
        EXPECT_FALSE(owner);
        owner.Reset();
        EXPECT_EQ(owner.Get(), nullptr);
    }
}

} // namespace
} // namespace VTL
