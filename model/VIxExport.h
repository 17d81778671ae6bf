#pragma once
// Marks the classes and functions that the VormakIndex library exports. The library is built
// with hidden visibility, so everything without this mark stays internal to it.

#if defined(_WIN32)
#if defined(VORMAKINDEX_BUILDING)
#define VIX_EXPORT __declspec(dllexport)
#else
#define VIX_EXPORT __declspec(dllimport)
#endif
#else
#define VIX_EXPORT __attribute__((visibility("default")))
#endif
