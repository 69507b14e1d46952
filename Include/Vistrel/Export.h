#pragma once

// Functions and classes exported by Vistrel.dll.
#if defined(VTL_STATIC)
#define VTL_API
#elif defined(VTL_BUILDING)
#define VTL_API __declspec(dllexport)
#else
#define VTL_API __declspec(dllimport)
#endif
