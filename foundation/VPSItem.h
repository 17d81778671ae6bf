#pragma once
// VPSItem: one entry of the registry of shared objects: the count of references the modules
// of the process hold to the object, and the object.
//
// Thread-safety: changed only under the registry's lock.

#include <cstdint>

struct VPSItem {
  std::uint32_t references = 0;
  void* object = nullptr;
};
