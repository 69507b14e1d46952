/*
 * Supplies a display-settings class with fixed answers and registers it with the class factory
 * under the interface's identifier. Each creation through the factory makes a new object from the
 * registered values and raises a process-wide counter, which lets a test see how often settings
 * were read.
 */
#include "Mervane/DisplaySettings.h"
#include "Mervane/TestControls.h"

#include <atomic>

namespace MVN {
namespace {

std::atomic<unsigned> g_instancesMade{0};

// Answers the values it was made with.
class FixedDisplaySettings final : public IDisplaySettings {
public:
    explicit FixedDisplaySettings(const testing::DisplaySettingsValues& values) : values_(values) {}

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        // The pointer is cast to the interface before it becomes void*, so the receiver can cast
        // it back to IDisplaySettings.
        return id == IDisplaySettings::kInterfaceID ? static_cast<IDisplaySettings*>(this) : nullptr;
    }

    bool GetPrefer10BitOutput() const override { return values_.prefer10BitOutput; }
    bool GetAllowHDROutput() const override { return values_.allowHDROutput; }
    std::uint32_t GetUpScaleSmoothing() const override { return values_.upScaleSmoothing; }
    std::uint32_t GetDownScaleSmoothing() const override { return values_.downScaleSmoothing; }
    std::int32_t GetSwapChainScaling() const override { return values_.swapChainScaling; }
    Tarsel::ParamColor<unsigned char> GetBackgroundColor() const override { return values_.backgroundColor; }

private:
    testing::DisplaySettingsValues values_;
};

} // namespace

namespace testing {

void RegisterDisplaySettings(const DisplaySettingsValues& values)
{
    // The lambda keeps its own copy of the values, so later changes to the caller's structure have
    // no effect until it registers again.
    qivcore::classref::ClassFactory::RegisterClassCreator(IDisplaySettings::kInterfaceID, [values] {
        ++g_instancesMade;
        return qivcore::classref::InterfaceRef<qivcore::classref::UnknownBase>(
            qivcore::classref::MakeShared<FixedDisplaySettings>(values));
    });
}

void UnregisterDisplaySettings()
{
    qivcore::classref::ClassFactory::UnregisterClassCreator(IDisplaySettings::kInterfaceID);
}

unsigned GetDisplaySettingsInstancesMade()
{
    return g_instancesMade.load();
}

} // namespace testing
} // namespace MVN
