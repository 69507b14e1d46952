/*
 * Checks work that is tied to numbered application states: holders that empty themselves and
 * actions that run when a state is reached. Each test registers against a state, drives the
 * process-wide state upwards and reads a local log to see what ran and in which order. The fixture
 * resets the state around each test.
 */
#include "qivcore/appstatemanager.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <vector>

namespace app = qivcore::appstatemanager;
namespace testing_ = qivcore::testing;
using qivcore::utility::detail::DestroyOnAppState;
using qivcore::utility::detail::NonAutoPtr;

namespace {

// Writes its id to the log when destroyed, which lets a test see both the moment and the order of
// destruction. The log is held by reference and must outlive the object.
struct Tracked {
    explicit Tracked(std::vector<int>& log, int id) : log(log), id(id) {}
    ~Tracked() { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

class QivAppStateTest : public ::testing::Test {
protected:
    // States don't move backwards by driving, so without the reset a test that reached 9 would
    // leave 9 reached for the next one.
    void SetUp() override { testing_::ResetAppState(); }
    void TearDown() override { testing_::ResetAppState(); }
};

} // namespace

TEST_F(QivAppStateTest, HoldersAreDestroyedWhenTheirStateIsReached)
{
    std::vector<int> destroyed;
    auto at9 = std::make_shared<NonAutoPtr<Tracked>>();
    auto at5 = std::make_shared<NonAutoPtr<Tracked>>();
    at9->Emplace(destroyed, 9);
    at5->Emplace(destroyed, 5);
    DestroyOnAppState(at9, 9);
    DestroyOnAppState(at5, 5);
    EXPECT_FALSE(app::HasReachedAppStateAlready(1));

    // 7 lies between the two registrations. State 5 counts as reached although the drive passes it
    // without stopping there, and the holder for 9 keeps its object.
    testing_::DriveAppStateTo(7);
    EXPECT_TRUE(app::HasReachedAppStateAlready(5));
    EXPECT_FALSE(app::HasReachedAppStateAlready(9));
    EXPECT_FALSE(app::WillTerminate());
    EXPECT_EQ(destroyed, std::vector<int>{5});
    EXPECT_TRUE(*at9);

    testing_::DriveAppStateTo(9);
    EXPECT_TRUE(app::HasReachedAppStateAlready(9));
    EXPECT_TRUE(app::WillTerminate());
    EXPECT_EQ(destroyed, (std::vector<int>{5, 9}));
    EXPECT_FALSE(*at9);
    // The holder itself outlives its object, and using it once emptied throws instead of giving a
    // null pointer.
    EXPECT_THROW(at9->operator->(), qivcore::NullPtrException);

    testing_::DriveAppStateTo(3);
    EXPECT_EQ(app::GetCurrentAppState(), 9) << "states only move forwards";
}

TEST_F(QivAppStateTest, RegisteringAfterTheStateDestroysAtOnce)
{
    testing_::DriveAppStateTo(9);
    std::vector<int> destroyed;
    auto late = std::make_shared<NonAutoPtr<Tracked>>();
    late->Emplace(destroyed, 1);
    DestroyOnAppState(late, 9);
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST_F(QivAppStateTest, HolderThatGoesFirstIsLeftAlone)
{
    std::vector<int> destroyed;
    {
        auto holder = std::make_shared<NonAutoPtr<Tracked>>();
        holder->Emplace(destroyed, 1);
        // The registration doesn't keep the holder alive: its last shared pointer goes at the end
        // of this block and takes the object with it. Reaching 9 later must not log a second
        // destruction.
        DestroyOnAppState(holder, 9);
    }
    EXPECT_EQ(destroyed, std::vector<int>{1}) << "the holder's own end destroyed it";
    testing_::DriveAppStateTo(9);
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST_F(QivAppStateTest, ActionsMayRegisterFurtherActions)
{
    std::vector<int> order;
    // Registered before the action for 4, yet it runs after it, because the state decides the
    // order.
    app::ExecuteOnAppState(9, [&] {
        order.push_back(9);
        app::ExecuteOnAppState(9, [&] { order.push_back(99); }); // already reached: runs at once
    });
    app::ExecuteOnAppState(4, [&] { order.push_back(4); });
    testing_::DriveAppStateTo(9);
    EXPECT_EQ(order, (std::vector<int>{4, 9, 99}));
}
