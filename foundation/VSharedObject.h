#pragma once
// VSharedObject<T>: a module's accessor to the one object of type T that the whole process
// shares under a name of the registry (VPSRegistry.h).
//
//   T* locale = localeObject.Get();   // static VSharedObject<VLocale> localeObject("VLoc");
//
// On first use the accessor attaches to the registry; under the registry's lock it takes a
// reference to the object of that name, or creates it (default construction) and registers
// it with one reference. It then keeps the pointer, so later uses take no lock. When the
// accessor is destroyed (module exit: make it a static object) it drops its reference,
// destroys the object when that was the last one, and detaches.
//
// Get() returns null when the registry cannot be reached or T cannot be created, and from
// then on in this module (the failure is not retried; callers keep a fallback); it also
// returns null after the accessor was torn down.
//
// Requirements on T: nothrow default construction; the same layout in every module; no
// virtual functions (the object outlives the module that created it when others hold it).
// T's destructor runs under the registry's lock and must not wait for other threads that
// might be reaching a shared object.
//
// Thread-safety: Get from any thread; first uses and releases are serialised by the module's
// guard of the registry (VPSRegistry::EnterModuleGuard), also against fork.

#include <atomic>
#include <new>

#include "foundation/VPSRegistry.h"

template <class T>
class VSharedObject {
 public:
  explicit constexpr VSharedObject(const char* name) noexcept : name_(name) {}
  ~VSharedObject() { Drop(); }
  VSharedObject(const VSharedObject&) = delete;
  VSharedObject& operator=(const VSharedObject&) = delete;

  T* Get() noexcept {
    T* object = object_.load(std::memory_order_acquire);
    return object != nullptr ? object : Reach();
  }

 private:
  T* Reach() noexcept {
    VPSRegistry::EnterModuleGuard();
    T* object = ReachUnderGuard();
    VPSRegistry::LeaveModuleGuard();
    return object;
  }

  T* ReachUnderGuard() noexcept {
    if (state_ != State::kFresh) return object_.load(std::memory_order_relaxed);
    T* object = Join();
    state_ = object != nullptr ? State::kHeld : State::kUnavailable;
    object_.store(object, std::memory_order_release);
    return object;
  }

  // Attaches and takes a reference, creating the object when absent; null on failure, then
  // detached.
  T* Join() noexcept {
    if (!registry_.Attach()) return nullptr;
    registry_.Lock();
    T* object = static_cast<T*>(registry_.Reference(name_));
    if (object == nullptr) object = CreateAndRegister();
    registry_.Unlock();
    if (object == nullptr) registry_.Detach();
    return object;
  }

  T* CreateAndRegister() noexcept REQUIRES(registry_) {
    T* object = new (std::nothrow) T();
    if (object != nullptr && !registry_.Register(name_, object)) {
      delete object;
      object = nullptr;
    }
    return object;
  }

  void Drop() noexcept {
    VPSRegistry::EnterModuleGuard();
    state_ = State::kUnavailable;
    if (object_.exchange(nullptr, std::memory_order_acq_rel) != nullptr) {
      registry_.Lock();
      delete static_cast<T*>(registry_.Release(name_));
      registry_.Unlock();
      registry_.Detach();
    }
    VPSRegistry::LeaveModuleGuard();
  }

  enum class State { kFresh, kHeld, kUnavailable };

  const char* name_;
  std::atomic<T*> object_{nullptr};
  State state_ = State::kFresh;
  VPSRegistry registry_;
};
