#include "platform/win32/Win32Resources.h"

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32ProcessAnchor.h"

namespace {

// An integer id or a text, as types and names are given.
struct ResourceId {
  bool isInteger;
  WORD integer;
  std::string text;

  static ResourceId Of(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return {true, static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)), {}};
    return {false, 0, name};
  }
  bool operator==(const ResourceId& other) const = default;
};

struct Resource {
  HMODULE module;
  ResourceId type;
  ResourceId name;
  WORD language;
  std::vector<unsigned char> data;
};

// Resources in registration order; std::list keeps every element in place, so the HRSRC (an
// element's address) and the data pointer stay valid while the element stays.
struct ResourceRegistry {
  std::mutex lock;
  std::list<Resource> resources;
};

// The process's one registry (see Win32ProcessAnchor.h).
ResourceRegistry& ProcessResourceRegistry() {
  return ProcessWideObject<ResourceRegistry>(ProcessSlot::kResourceRegistry);
}

// The resource errors grow more specific with their value (data, type, name, language).
DWORD MoreSpecific(DWORD a, DWORD b) { return a > b ? a : b; }

bool ValidName(LPCSTR name) { return name != nullptr && (IS_INTRESOURCE(name) || name[0] != '\0'); }

// Called with the registry's lock held. The error explains the most specific mismatch.
Resource* Find(ResourceRegistry& registry, HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  const ResourceId typeId = ResourceId::Of(type);
  const ResourceId nameId = ResourceId::Of(name);
  DWORD error = ERROR_RESOURCE_DATA_NOT_FOUND;
  for (Resource& resource : registry.resources) {
    if (resource.module != module) continue;
    if (!(resource.type == typeId)) {
      error = MoreSpecific(error, ERROR_RESOURCE_TYPE_NOT_FOUND);
      continue;
    }
    if (!(resource.name == nameId)) {
      error = MoreSpecific(error, ERROR_RESOURCE_NAME_NOT_FOUND);
      continue;
    }
    if (language == LANG_NEUTRAL || resource.language == language) return &resource;
    error = ERROR_RESOURCE_LANG_NOT_FOUND;
  }
  SetLastError(error);
  return nullptr;
}

// Called with the registry's lock held: the element whose address `handle` is, or null.
Resource* Live(ResourceRegistry& registry, HMODULE module, HRSRC handle) {
  for (Resource& resource : registry.resources)
    if (&resource == handle && resource.module == module) return &resource;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

}  // namespace

BOOL RegisterResource(HMODULE module, LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size) {
  if (module == nullptr || !ValidName(type) || !ValidName(name) || (data == nullptr && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ResourceRegistry& registry = ProcessResourceRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  Resource* existing = Find(registry, module, type, name, language);
  if (existing != nullptr && existing->language == language) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  registry.resources.push_back({module, ResourceId::Of(type), ResourceId::Of(name), language,
                                std::vector<unsigned char>(bytes, bytes + size)});
  return TRUE;
}

BOOL UnregisterResources(HMODULE module) {
  ResourceRegistry& registry = ProcessResourceRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (registry.resources.remove_if([module](const Resource& r) { return r.module == module; }) == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  if (!ValidName(type) || !ValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ResourceRegistry& registry = ProcessResourceRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return Find(registry, module, type, name, language);
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  return FindResourceExA(module, type, name, LANG_NEUTRAL);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  ResourceRegistry& registry = ProcessResourceRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  Resource* found = Live(registry, module, resource);
  if (found == nullptr) return nullptr;
  // An empty resource still needs a non-null data handle.
  static const unsigned char kNothing = 0;
  return found->data.empty() ? const_cast<unsigned char*>(&kNothing) : found->data.data();
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  ResourceRegistry& registry = ProcessResourceRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  Resource* found = Live(registry, module, resource);
  return found == nullptr ? 0 : static_cast<DWORD>(found->data.size());
}
