// The library's load and unload hooks, run by the dynamic loader when the library is mapped
// into a process and when it leaves it.
//
// On load: record this library's own module handle for every text lookup, put its string
// table among the module's resources, and register as an extension module, which joins the
// host's resource search chain through one CDynLinkLibrary.
//
// Refusing to load: a loader hook cannot make the load fail on this platform. When the
// extension-module registration fails, the hook writes the reason on stderr and ends the
// process with status 127, the status the loader itself gives when a needed library cannot be
// loaded; the host never runs with a half-registered library.
//
// On unload: terminate the extension-module registration (which destroys the CDynLinkLibrary)
// and withdraw the resources, so that a later load at the same address registers afresh.

#include <cstdio>
#include <unistd.h>

#include "model/VIxModule.h"
#include "platform/mfc/CDynLinkLibrary.h"
#include "platform/win32/Win32Modules.h"
#include "resources/VIxResources.h"

namespace {

AFX_EXTENSION_MODULE g_extensionModule;

__attribute__((constructor)) void VIxLibraryAttach() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&VIxLibraryAttach), &module);
  VIxSetModuleHandle(module);
  VIxRegisterResources(module);
  if (!AfxInitExtensionModule(g_extensionModule, module)) {
    std::fputs("VormakIndex: registration as an extension module failed; the library refuses to load\n", stderr);
    _exit(127);
  }
  new CDynLinkLibrary(g_extensionModule);
}

__attribute__((destructor)) void VIxLibraryDetach() {
  const HMODULE module = VIxModuleHandle();
  AfxTermExtensionModule(g_extensionModule);
  VIxUnregisterResources(module);
  VIxSetModuleHandle(nullptr);
}

}  // namespace
