#pragma once
// Extension modules and the resource search chain. A shared library that carries resources
// records itself at load time with AfxInitExtensionModule and then creates one
// `new CDynLinkLibrary(module)`, which puts its resources into the chain; at unload,
// AfxTermExtensionModule takes it out of the chain again and destroys that object.
// AfxFindResourceHandle looks a resource up through the chain, most recently loaded module
// first, and answers the first module that has it in some language.
//
// The chain is one per process, whichever module (with its own copy of this static library)
// asks (Win32ProcessAnchor.h), and the resources it searches are those of the process-wide
// registry (Win32Resources.h). A module whose library object is still in the chain when the
// module unloads would leave a dangling entry: modules call AfxTermExtensionModule on detach.
//
// Thread-safety: every call may run on any thread; the chain has its own lock.

#include "platform/win32/Win32Types.h"

struct AFX_EXTENSION_MODULE {
  BOOL bInitialized = FALSE;
  HMODULE hModule = nullptr;
  HMODULE hResource = nullptr;
};

// Records `module` (as code and resource module) in `state`; FALSE for a null module.
BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);
// Removes every CDynLinkLibrary of the module from the chain and destroys it; `state` is
// marked uninitialised. Calling it for a module that is not in the chain does nothing.
void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state);

// The first module of the chain that holds the resource, or null when none does.
HMODULE AfxFindResourceHandle(LPCSTR name, LPCSTR type);

class CDynLinkLibrary {
 public:
  // Joins the chain with the resources of `state.hResource` (of an initialised state).
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
  CDynLinkLibrary(const CDynLinkLibrary&) = delete;
  CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;
  // Leaves the chain.
  virtual ~CDynLinkLibrary();

  HMODULE m_hModule;
  HMODULE m_hResource;
};
