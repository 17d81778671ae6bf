#pragma once
// One meeting point per process for the state that every module's copy of this library must
// share: the resource registry, the resource search chain, the state of the runtime's random
// numbers, the replacements of the system-call table (SystemCalls.h). Each module links its own copy of this
// library, so its statics are its own; the anchor is a named mapping of the process (Win32FileMapping.h), which
// every module reaches by name however it was linked or loaded (executable, shared library, module loaded with
// RTLD_LOCAL), and which holds pointers to heap objects. Those belong to no module: they
// outlive a module that unloads, and modules stay unloadable.
//
// ProcessWideObject<T>(slot) is the one T of the process for that slot, made on first use and
// never destroyed; T must have the same layout in every module and must not call through code
// of the module that made it (no virtual functions, no stored function pointers into it; the
// system-call table holds only the functions a test installs, which stay loaded meanwhile).
// Without named objects (no /dev/shm) each module keeps its own objects: lookups within one
// module still work.
//
// Fork: a module's objects stay valid in the child (it has copies of them); a child never
// writes to its parent's anchor, and a module that first reaches a slot in the child seeds
// the child's own anchor with what it saw in its parent's.
//
// Thread-safety: callable from any thread.

enum class ProcessSlot { kResourceRegistry, kResourceChain, kRuntimeRandom, kSystemCalls, kCount };

// The slot's pointer, made by `make` when the slot is empty; of two racing makers the loser's
// object is given to `discard`.
void* ProcessWidePointer(ProcessSlot slot, void* (*make)(), void (*discard)(void*));

// True while the calling thread opens the anchor: the system calls it makes meanwhile are the
// standard ones, since the table of their replacements lives in the anchor.
bool IsOpeningProcessAnchor() noexcept;

template <class T>
T& ProcessWideObject(ProcessSlot slot) {
  return *static_cast<T*>(ProcessWidePointer(
      slot, []() -> void* { return new T; }, [](void* object) { delete static_cast<T*>(object); }));
}
