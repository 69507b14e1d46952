#pragma once
// Direct3D 12 from DirectX-Headers and DXGI from MinGW. <windows.h> with WIN32_LEAN_AND_MEAN
// leaves out the RPC headers, which d3d12.h needs before it.
#include <windows.h>

#include <rpc.h>
#include <rpcndr.h>

#include <directx/d3d12.h>
#include <dxguids/dxguids.h>
#include <dxgi1_4.h>
#include <wrl/client.h>
