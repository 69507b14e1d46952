#pragma once
// Direct3D 12 through the DirectX-Headers package. With WIN32_LEAN_AND_MEAN, <windows.h> leaves
// out the RPC headers, and d3d12.h would then pull in MinGW's rpcndr.h under a version check
// that MinGW's copy fails; including them first satisfies it.
#include <windows.h>

#include <rpc.h>
#include <rpcndr.h>

#include <directx/d3d12.h>
#include <directx/d3d12sdklayers.h>
#include <dxguids/dxguids.h>
