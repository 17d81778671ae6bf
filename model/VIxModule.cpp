/*
 * One atomic holds the handle; the release store pairs with the acquire load.
 */
#include "model/VIxModule.h"

#include <atomic>

namespace {
std::atomic<HMODULE> g_module{nullptr};
}

HMODULE VIxModuleHandle() noexcept { return g_module.load(std::memory_order_acquire); }

void VIxSetModuleHandle(HMODULE module) noexcept { g_module.store(module, std::memory_order_release); }
