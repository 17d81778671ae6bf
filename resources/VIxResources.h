#pragma once
// Internal to the library: puts the library's string table among the resources of its module.
//
// Each language's texts are stored as the platform stores string tables: blocks of sixteen
// entries (block number: id / 16 + 1; position: id % 16), each entry a 16-bit unit count and
// that many UTF-16 units, an absent text an empty entry. French is registered first, so that a
// lookup without a language finds the French table, the one complete variant.
//
// Thread-safety: called by the load and unload hooks only.

#include "platform/win32/Win32Resources.h"
#include "platform/win32/Win32Types.h"

// False when the platform refused a block (its last error says why).
bool VIxRegisterResources(HMODULE module);
void VIxUnregisterResources(HMODULE module);
