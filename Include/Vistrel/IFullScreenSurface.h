#pragma once
#include "qivcore/classref.h"

namespace VTL {

// Shows and hides the full-screen window of a surface made for a monitor. Only such surfaces
// answer this interface.
class IFullScreenSurface : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IFullScreenSurface, "{883541C6-82E5-4CF0-B09E-6226342618E1}");

    ~IFullScreenSurface() override = default;

    // now: on the calling thread; otherwise on the surface's thread.
    virtual void Show(bool now) = 0;
    virtual void Hide(bool now) = 0;
};

} // namespace VTL
