/*
 * Reaches the shared locale through a constant-initialised accessor, falling back to a
 * module-local object.
 */
#include "foundation/VLocale.h"

#include "foundation/VSharedObject.h"

namespace {
VSharedObject<VLocale> g_processLocale("VLoc");
}

VLocale::VLocale() noexcept : language_(GetUserDefaultLangID()) {}

VLocale& VLocale::Process() noexcept {
  if (VLocale* shared = g_processLocale.Get()) return *shared;
  // A language set on this object stays within this module.
  static VLocale moduleOwn;
  return moduleOwn;
}
