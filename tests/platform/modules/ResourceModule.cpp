// A module with resources of its own, loaded by the resource tests as an application loads an
// extension library: it registers its string block in two languages and joins the resource
// chain when loaded, and withdraws both when unloaded.
#include "platform/mfc/CDynLinkLibrary.h"
#include "platform/win32/Win32Modules.h"
#include "platform/win32/Win32Resources.h"

namespace {

AFX_EXTENSION_MODULE extensionModule;

const char kFrench[] = "bloc fr";
const char kSpanish[] = "bloque es";

HMODULE OwnHandle() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&OwnHandle), &module);
  return module;
}

}  // namespace

extern "C" HMODULE TestModuleHandle() { return OwnHandle(); }

// The module's own lookup, through its own copy of the stand-ins: 1 when it finds its block.
extern "C" int TestModuleFindsOwnBlock() {
  HMODULE module = OwnHandle();
  HRSRC found = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(1176),
                                MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH));
  return found != nullptr && SizeofResource(module, found) == sizeof kSpanish ? 1 : 0;
}

namespace {

struct Attach {
  Attach() {
    HMODULE module = OwnHandle();
    RegisterResource(module, RT_STRING, MAKEINTRESOURCEA(1176), MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), kFrench,
                     sizeof kFrench);
    RegisterResource(module, RT_STRING, MAKEINTRESOURCEA(1176), MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH), kSpanish,
                     sizeof kSpanish);
    if (AfxInitExtensionModule(extensionModule, module)) new CDynLinkLibrary(extensionModule);
  }
  ~Attach() {
    AfxTermExtensionModule(extensionModule);
    UnregisterResources(OwnHandle());
  }
} attach;

}  // namespace
