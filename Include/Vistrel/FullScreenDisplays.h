#pragma once
#include "Vistrel/Export.h"

#include "qivcore/immutablestring.h"
#include "qivcore/messaging.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace VTL {

// Broadcast after the display configuration changed, once EnableFullScreenDisplays has run.
class VTL_API DisplayConfigurationChanged : public qivcore::messaging::MessageImpl<DisplayConfigurationChanged> {
public:
    DisplayConfigurationChanged();
    ~DisplayConfigurationChanged() override;
    std::shared_ptr<qivcore::messaging::Message> Clone() const override;

    static qivcore::messaging::MessageID ID();
};

// A left-button or mouse-move event in a full-screen window, in client coordinates divided by
// the window's scale factor.
class VTL_API FullScreenMouseMessage : public qivcore::messaging::MessageImpl<FullScreenMouseMessage> {
public:
    enum Kind : std::uint32_t { kLeftButtonDown = 1, kLeftButtonUp = 2, kMouseMove = 3 };

    FullScreenMouseMessage(std::uint32_t kind, HWND window, std::int32_t x, std::int32_t y);
    ~FullScreenMouseMessage() override;
    std::shared_ptr<qivcore::messaging::Message> Clone() const override;

    static qivcore::messaging::MessageID ID();

    std::uint32_t kind;
    HWND window;
    std::int32_t x;
    std::int32_t y;
};

// Starts listening for display changes on the calling thread (which must pump its messages):
// each one refreshes the monitors and full-screen windows and broadcasts
// DisplayConfigurationChanged. A second call keeps the first listener.
VTL_API void EnableFullScreenDisplays();

// The stations that carry DisplayConfigurationChanged and FullScreenMouseMessage.
VTL_API qivcore::utility::ImmutableString GetDisplayConfigurationChangedStationID();
VTL_API qivcore::utility::ImmutableString GetFullScreenWindowStationID();

} // namespace VTL
