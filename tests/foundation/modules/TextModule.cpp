// A test module: a shared object with its own static copy of the foundation, built twice
// (TextModuleA, TextModuleB). Its C entry points let a process that has no foundation of its
// own make and release texts through this module's copy.

#include <cstring>
#include <new>

#include "foundation/BlockStorage.h"
#include "foundation/Chaine.h"
#include "foundation/VPSRegistry.h"

extern "C" {

__attribute__((visibility("default"))) void* TextModuleStorage() { return TextBuffer::ProcessStorage(); }

__attribute__((visibility("default"))) unsigned TextModuleBlocksInUse() {
  BlockStorage* storage = TextBuffer::ProcessStorage();
  return storage == nullptr ? 0u : storage->BlocksInUse();
}

// The address of this module's empty text: different in every copy of the foundation.
__attribute__((visibility("default"))) const void* TextModuleEmptyText() {
  return static_cast<const char*>(Chaine());
}

// The attachments of the process, not counting the probe this call makes.
__attribute__((visibility("default"))) unsigned TextModuleAttachments() {
  VPSRegistry probe;
  return probe.Attach() ? probe.Attachments() - 1 : 0u;
}

__attribute__((visibility("default"))) void* TextModuleNewText(const char* text) {
  return new (std::nothrow) Chaine(text);
}

__attribute__((visibility("default"))) const char* TextModuleTextOf(const void* chaine) {
  return *static_cast<const Chaine*>(chaine);
}

__attribute__((visibility("default"))) unsigned TextModuleCapacityOf(const void* chaine) {
  return TextBufferHeader::Of(*static_cast<const Chaine*>(chaine))->capacity;
}

__attribute__((visibility("default"))) void TextModuleDeleteText(void* chaine) {
  delete static_cast<Chaine*>(chaine);
}
}
