#pragma once
// VLocale: the process-wide locale object, registered as "VLoc" in the registry of shared
// objects (VSharedObject.h): the 16-bit language identifier that every module of the process
// uses to choose the language of its texts.
//
// The module that first asks creates the object with the language of the default locale
// (GetUserDefaultLangID); every later module finds the same object. Readers take the
// language again at every lookup, so a change shows at once in every module.
//
// When the registry cannot be reached, Process() gives this module's own object, created the
// same way, so a caller always has a language.
//
// Invariants: same layout in every module, no virtual functions (a registry requirement).
// Thread-safety: Language and SetLanguage from any thread (an atomic word).

#include <atomic>

#include "platform/win32/Win32Locale.h"

class VLocale {
 public:
  // The language of the default locale.
  VLocale() noexcept;
  VLocale(const VLocale&) = delete;
  VLocale& operator=(const VLocale&) = delete;

  LANGID Language() const noexcept { return language_.load(std::memory_order_relaxed); }
  void SetLanguage(LANGID language) noexcept { language_.store(language, std::memory_order_relaxed); }

  // The process-wide object "VLoc", created on first use.
  static VLocale& Process() noexcept;

 private:
  std::atomic<LANGID> language_;
};
