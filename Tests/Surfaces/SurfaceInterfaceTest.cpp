/*
 * Checks the name tables, the display-feature check and the interface answers of proxy surfaces.
 * The table-driven tests call free functions directly and need no display thread. Only the
 * identity test takes the shared fixture, which has the display thread running and supplies the
 * fake maker behind each proxy's creator. Traces live in one store for the process, so a test that
 * counts messages clears the store before the call it measures.
 */
#include "SurfaceTestSupport.h"

#include "DisplayFeatures.h"
#include "SurfaceTypeNames.h"

#include "Vistrel/IFullScreenSurface.h"

namespace VTLTest {
namespace {

using VTL::DisplayFeature;
using VTL::DisplayFramework;
using VTL::SurfaceState;

TEST(SurfaceNames, FrameworkAndStateTables)
{
    // The last two rows lie outside the named frameworks and must give an empty name, not a
    // neighbour's.
    const std::pair<int, const char*> frameworks[] = {{0, "OpenGL"}, {1, "Metal"}, {2, "Vulkan"}, {3, "DirectX"},
                                                      {4, ""},       {-1, ""}};
    for (const auto& row : frameworks)
        EXPECT_EQ(row.second, VTL::DisplayFrameworkName(static_cast<DisplayFramework>(row.first))) << row.first;

    // An out-of-range state, here 7, shares the text of state 0, whereas an out-of-range framework
    // gives an empty string.
    const std::pair<int, const char*> states[] = {{0, "Unknown"},        {1, "PendingCreation"}, {2, "Created"},
                                                  {3, "PendingDestory"}, {4, "Destroyed"},       {7, "Unknown"}};
    for (const auto& row : states)
        EXPECT_EQ(row.second, VTL::SurfaceStateName(static_cast<SurfaceState>(row.first))) << row.first;
}

TEST(SurfaceDisplayFeatures, TypeMustMatchAndUnknownFeaturesWarn)
{
    // This test has no fixture to set a trace level, so it sets one itself before reading warnings
    // back.
    qivcore::testing::SetTraceLevel("Vistrel", 6);
    const VTL::DisplayFeatureMap directX = VTL::CopyDirectXDefaultDisplayFeatures();
    const VTL::DisplayFeatureMap none;
    struct Row {
        DisplayFeature feature;
        boost::any value;
        const VTL::DisplayFeatureMap* configurable;
        bool answer;
        const char* warning; // nullptr: no message
    };
    // Only the held type counts: the default entry holds true, yet false is accepted because both
    // are bool. The int 1 and the empty value are refused silently; a warning comes only when the
    // map has no entry for the feature. Feature 5 has no name, hence the empty quotes.
    const Row rows[] = {
        {DisplayFeature::HighDynamicRange, boost::any(false), &directX, true, nullptr},
        {DisplayFeature::HighDynamicRange, boost::any(1), &directX, false, nullptr},
        {DisplayFeature::HighDynamicRange, boost::any(), &directX, false, nullptr},
        {DisplayFeature::HighDynamicRange, boost::any(true), &none,
         false, "Warning: display feature 'High Dynamic Range' is not configurable.\r\n"},
        {static_cast<DisplayFeature>(5), boost::any(true), &directX,
         false, "Warning: display feature '' is not configurable.\r\n"},
    };
    for (const Row& row : rows) {
        qivcore::testing::ClearTraces();
        EXPECT_EQ(row.answer, VTL::IsDisplayFeatureConfigurable(row.feature, row.value, *row.configurable));
        const auto traces = TraceTexts("Vistrel");
        if (row.warning) {
            // Stops the test here on a wrong count, because the next line reads the first element.
            ASSERT_EQ(1u, traces.size());
            EXPECT_EQ(row.warning, traces[0]);
        } else {
            EXPECT_TRUE(traces.empty());
        }
    }
}

TEST(SurfaceDisplayFeatures, EmptyValueMatchesEmptyEntry)
{
    // An empty boost::any reports the type void, so it matches another empty one but not a bool.
    const VTL::DisplayFeatureMap configurable = {{DisplayFeature::HighDynamicRange, boost::any()}};
    EXPECT_TRUE(VTL::IsDisplayFeatureConfigurable(DisplayFeature::HighDynamicRange, boost::any(), configurable));
    EXPECT_FALSE(VTL::IsDisplayFeatureConfigurable(DisplayFeature::HighDynamicRange, boost::any(true), configurable));
}

TEST(SurfaceDisplayFeatures, EachCopyIsHighDynamicRangeOn)
{
    VTL::DisplayFeatureMap first = VTL::CopyDirectXDefaultDisplayFeatures();
    ASSERT_EQ(1u, first.size());
    EXPECT_TRUE(boost::any_cast<bool>(first.at(DisplayFeature::HighDynamicRange)));
    // Changes only this map; the fresh copy taken next must still hold true, which fails if
    // callers share one map.
    first[DisplayFeature::HighDynamicRange] = false;
    EXPECT_TRUE(boost::any_cast<bool>(VTL::CopyDirectXDefaultDisplayFeatures().at(DisplayFeature::HighDynamicRange)));
}

class SurfaceProxyIdentity : public SurfaceFixture {};

TEST_F(SurfaceProxyIdentity, InterfacesAnsweredByIdentifier)
{
    const HWND window = Window();
    // The two proxies differ only in the index argument: -1 here and 0 below. That alone decides
    // whether IFullScreenSurface is answered.
    const auto windowSurface = VTL::ProxySurface::Create(VTL::GetDisplayExecutor(), window, nullptr, -1,
                                                         maker_.Creator(window, nullptr), {}, true);
    const auto fullScreen = VTL::ProxySurface::Create(VTL::GetDisplayExecutor(), window, nullptr, 0,
                                                      maker_.Creator(window, nullptr), {}, true);

    EXPECT_FALSE(InterfaceRef<VTL::IFullScreenSurface>(windowSurface));
    EXPECT_TRUE(InterfaceRef<VTL::IFullScreenSurface>(fullScreen));
    for (const auto& surface : {windowSurface, fullScreen}) {
        const InterfaceRef<VTL::ISurfacePrivate> privateFace(surface);
        ASSERT_TRUE(privateFace);
        EXPECT_EQ(surface, privateFace); // one object
        // Compared as raw addresses, so the class identifier must lead to the very pointer the
        // reference holds, with no base-class offset between them.
        EXPECT_EQ(static_cast<void*>(surface.get()),
                  surface.GetUnknown()->QueryInterface(VTL::ProxySurface::kInterfaceID));
        EXPECT_EQ(nullptr, surface.GetUnknown()->QueryInterface(
                               qivcore::classref::ClassID::FromString("{D798774F-5C8E-427F-A81C-9ACF0FCFB8AA}")));
    }

    // A weak reference turns back into a proxy reference by the class identifier.
    const qivcore::classref::WeakReference weak = windowSurface.GetWeakReference();
    // windowSurface still holds the object here, so the weak reference has a live target.
    const InterfaceRef<VTL::ProxySurface> proxy(weak);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(windowSurface, proxy);
}

} // namespace
} // namespace VTLTest
