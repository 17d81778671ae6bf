/*
 * Keeps one list per process of the libraries that carry resources and answers resource look-ups
 * from it. A library object enters the list in its constructor and leaves it in its destructor,
 * while AfxTermExtensionModule deletes the objects of a module, so they must have been created
 * with new. AfxInitExtensionModule fills only the caller's state and has to run first, because the
 * constructor copies the handles from it.
 */
#include "platform/mfc/CDynLinkLibrary.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32ProcessAnchor.h"
#include "platform/win32/Win32Resources.h"

namespace {

// The libraries of the chain, most recently loaded first.
struct ResourceChain {
  // Recursive because AfxTermExtensionModule deletes libraries while holding it and each
  // destructor locks it again.
  std::recursive_mutex lock;
  std::vector<CDynLinkLibrary*> libraries;
};

// One chain per process, whichever module asks (see Win32ProcessAnchor.h).
ResourceChain& ProcessChain() { return ProcessWideObject<ResourceChain>(ProcessSlot::kResourceChain); }

}  // namespace

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  state.hModule = module;
  state.hResource = module;
  state.bInitialized = TRUE;
  return TRUE;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state)
    : m_hModule(state.hModule), m_hResource(state.hResource) {
  ResourceChain& chain = ProcessChain();
  std::lock_guard<std::recursive_mutex> guard(chain.lock);
  // Inserting at the front gives the newest library precedence: after A and then B, the chain is
  // B, A, and a resource that both carry comes from B.
  chain.libraries.insert(chain.libraries.begin(), this);
}

CDynLinkLibrary::~CDynLinkLibrary() {
  ResourceChain& chain = ProcessChain();
  std::lock_guard<std::recursive_mutex> guard(chain.lock);
  std::erase(chain.libraries, this);
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state) {
  ResourceChain& chain = ProcessChain();
  std::lock_guard<std::recursive_mutex> guard(chain.lock);
  // The matches are copied out first, since each delete erases from chain.libraries and would
  // invalidate an iterator walking it.
  std::vector<CDynLinkLibrary*> leaving;
  std::copy_if(chain.libraries.begin(), chain.libraries.end(), std::back_inserter(leaving),
               [&state](CDynLinkLibrary* library) { return library->m_hModule == state.hModule; });
  for (CDynLinkLibrary* library : leaving) delete library;  // each destructor leaves the chain
  state.bInitialized = FALSE;
}

HMODULE AfxFindResourceHandle(LPCSTR name, LPCSTR type) {
  ResourceChain& chain = ProcessChain();
  std::lock_guard<std::recursive_mutex> guard(chain.lock);
  for (CDynLinkLibrary* library : chain.libraries)
    if (FindResourceA(library->m_hResource, name, type) != nullptr) return library->m_hResource;
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
