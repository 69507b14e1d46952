/*
 * Builds a heap record owned by the caller, with start values for devices and entries.
 */
#include "InProcessRunData.h"

#include <cstring>

namespace VTL {

std::unique_ptr<GravnikRunData> MakeInProcessRunData()
{
    auto record = std::make_unique<GravnikRunData>();
    // Must precede the loop, which would otherwise lose its values.
    std::memset(record.get(), 0, sizeof(GravnikRunData));
    for (GravnikDeviceRecord& device : record->devices) {
        device.field1 = 5;
        device.field2 = 7;
        for (GravnikDeviceEntry& entry : device.entries)
            entry.index = -1;
    }
    return record;
}

} // namespace VTL
