#pragma once
#include "qivcore/appstatemanager.h"
#include "qivcore/messaging.h"

#include <windows.h>

#include <memory>

namespace VTL {

// A station of the core library's messaging that lives until the application reaches state;
// the holder stays empty when it has already.
std::shared_ptr<qivcore::utility::detail::NonAutoPtr<qivcore::messaging::ManagedStation>> MakeManagedStation(int state);

// Refreshes the full-screen window manager (posted to the main thread, not waited for) and
// broadcasts DisplayConfigurationChanged; does nothing without a manager.
void BroadcastDisplayConfigurationChanged();

void DestroyDisplayChangeListenerWindow();

LRESULT CALLBACK DisplayChangeListenerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace VTL
