// The interface identifiers of Direct3D 12 as data: the DirectX-Headers utilities refer to them
// by name (IID_ID3D12Device), and MinGW's identifier library does not hold them.
#include <windows.h>

#include <initguid.h>

#include "DirectX/Device/D3D12Headers.h"
