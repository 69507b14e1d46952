#pragma once
// The library doing the bare loops' work: a registered window, a real surface made through the
// create export, and per frame the same host frame drawn through a drawing session or the
// asynchronous export, waited for until it is presented.
#include "HostFrame.h"

#include "Vistrel/ISurface.h"

#include <windows.h>

#include <string>

namespace VTLBench {

enum class Backend { DirectX, OpenGL };

// Starts the library once per process with the back end chosen (OpenGL by turning the DirectX
// display off); false when it did not start.
bool StartLibrary(Backend backend);
void StopLibrary();

class LibraryLoop {
public:
    // Throws std::runtime_error when no real surface of the back end is made for the window.
    LibraryLoop(HWND window, const HostFrame& frame, Backend backend);
    ~LibraryLoop();

    // One frame through a drawing session; returns when the surface's GPU work is done.
    void DrawWithSession();
    // One frame through the asynchronous export; returns once the surface's thread presented it.
    void DrawAsync();
    // Returns when nothing posted to the surface's thread is still to run.
    void Settle();
    // Posts frame to the asynchronous export without waiting.
    void PostAsync(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame);

    const qivcore::classref::InterfaceRef<VTL::ISurface>& Surface() const { return surface_; }

private:
    HWND window_;
    const HostFrame& frame_;
    qivcore::classref::InterfaceRef<VTL::ISurface> surface_;
};

} // namespace VTLBench
