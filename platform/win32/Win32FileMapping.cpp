/*
 * Builds named shared memory on NamedObject. Creating wraps the backing in a kernel object and
 * registers it for a handle; mapping finds that object by handle and asks its backing for a view.
 * Unmapping goes by address alone and needs no handle.
 */
#include "platform/win32/Win32FileMapping.h"

#include <new>

#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32NamedObject.h"

namespace {

class FileMappingObject final : public KernelObject {
 public:
  explicit FileMappingObject(NamedObject* backing) noexcept : backing_(backing) {}
  // The object owns its backing, which goes when the object is destroyed.
  ~FileMappingObject() override { delete backing_; }
  const NamedObject& Backing() const noexcept { return *backing_; }

 private:
  NamedObject* backing_;
};

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) noexcept {
  if (file != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined: high 1 and low 0
  // give 0x100000000.
  std::size_t size = (static_cast<std::size_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (size == 0 || (protect != PAGE_READWRITE && protect != PAGE_READONLY) || name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool created = false;
  DWORD error = ERROR_SUCCESS;
  NamedObject* backing = NamedObject::OpenOrCreate("mapping", name, size, nullptr, &created, &error);
  if (backing == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  auto* object = new (std::nothrow) FileMappingObject(backing);
  if (object == nullptr) {
    // No object owns the backing yet, so it must be freed here.
    delete backing;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HANDLE handle = RegisterKernelObject(object);
  // Set last, because callers read it after a success to tell new memory from existing.
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) noexcept {
  auto* object = FindKernelObjectAs<FileMappingObject>(mapping);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The size is only checked: with a content size of 4096, asking for 100 still maps everything,
  // while 4097 fails.
  if (offsetHigh != 0 || offsetLow != 0 || bytes > object->Backing().ContentSize()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* view = object->Backing().MapContent();
  if (view == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID view) noexcept {
  if (!NamedObject::UnmapContent(const_cast<void*>(view))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
