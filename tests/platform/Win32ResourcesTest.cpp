/*
 * Exercises resource lookup by module, type, name and language, module lookup by address, and the
 * chain that finds a resource without being given its module. Resources are registered under a
 * module handle, found as an HRSRC and turned into bytes by Text. The registry and the chain
 * outlive a single test, so a test that fills them empties them again before it ends. The loaded
 * module fills both while dlopen runs and empties them while dlclose runs, so the order of the
 * steps around those two calls matters.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/mfc/CDynLinkLibrary.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Modules.h"
#include "platform/win32/Win32Resources.h"

namespace {

constexpr WORD kFrench = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);
constexpr WORD kSpanish = MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH);
constexpr WORD kSwissGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_SWISS);

// The length comes from SizeofResource and not from a terminator, so zero bytes inside a resource
// stay in the result. A null pointer becomes a visible marker, which keeps a failed lookup apart
// from a resource of zero bytes.
std::string Text(HMODULE module, HRSRC resource) {
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
  return bytes == nullptr ? "<none>" : std::string(bytes, SizeofResource(module, resource));
}

TEST(Win32Resources, LanguageIdentifiersHaveTheirPlatformValues) {
  // The sublanguage sits above the low ten bits: French is 12 + (1 << 10) = 1036, and Swiss German
  // is 7 + (2 << 10) = 2055.
  EXPECT_EQ(kFrench, 1036);
  EXPECT_EQ(kSpanish, 1034);
  EXPECT_EQ(kSwissGerman, 2055);
  EXPECT_EQ(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 1033);
}

TEST(Win32Resources, FindsByLanguageOrByFirstRegisteredLanguage) {
  static int anchor;  // any address stands for a module handle here
  HMODULE module = &anchor;
  LPCSTR block = MAKEINTRESOURCEA(1176);
  ASSERT_TRUE(RegisterResource(module, RT_STRING, block, kFrench, "fr", 2));
  ASSERT_TRUE(RegisterResource(module, RT_STRING, block, kSpanish, "es", 2));
  // A resource of zero bytes under text names. It must still lock to a non-null pointer, or Text
  // would give its marker instead of an empty string below.
  ASSERT_TRUE(RegisterResource(module, "TABLES", "PAYS", kFrench, "", 0));
  // The same module, type, name and language are refused even with other bytes, and the first
  // bytes stay: the Spanish lookup below still gives "es".
  EXPECT_FALSE(RegisterResource(module, RT_STRING, block, kSpanish, "xx", 2));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  EXPECT_EQ(Text(module, FindResourceExA(module, RT_STRING, block, kSpanish)), "es");
  // FindResourceA takes the name before the type, FindResourceExA the type before the name.
  // Without a language the one registered first wins, here French.
  EXPECT_EQ(Text(module, FindResourceA(module, block, RT_STRING)), "fr");
  EXPECT_EQ(Text(module, FindResourceExA(module, RT_STRING, block, LANG_NEUTRAL)), "fr");
  EXPECT_EQ(Text(module, FindResourceA(module, "PAYS", "TABLES")), "");

  // Each row spoils one part of a lookup, and the error tells which part failed. The row with
  // "tables" also shows that text types are compared with their case.
  struct Miss {
    HMODULE module;
    LPCSTR type;
    LPCSTR name;
    WORD language;
    DWORD error;
  };
  static int otherModule;
  for (const Miss& miss : {Miss{module, RT_STRING, block, kSwissGerman, ERROR_RESOURCE_LANG_NOT_FOUND},
                           Miss{module, RT_STRING, MAKEINTRESOURCEA(1177), kFrench, ERROR_RESOURCE_NAME_NOT_FOUND},
                           Miss{module, "tables", "PAYS", kFrench, ERROR_RESOURCE_TYPE_NOT_FOUND},
                           Miss{&otherModule, RT_STRING, block, kFrench, ERROR_RESOURCE_DATA_NOT_FOUND},
                           Miss{module, nullptr, block, kFrench, ERROR_INVALID_PARAMETER}}) {
    EXPECT_EQ(FindResourceExA(miss.module, miss.type, miss.name, miss.language), nullptr);
    EXPECT_EQ(GetLastError(), miss.error);
  }
  // Only the address is used, as a resource handle that no lookup gave out; the value is not read.
  int bogus;
  EXPECT_EQ(LoadResource(module, &bogus), nullptr);
  EXPECT_EQ(SizeofResource(module, &bogus), 0u);

  // Once its resources are withdrawn, the module gives the same error as otherModule, which never
  // had any.
  ASSERT_TRUE(UnregisterResources(module));
  EXPECT_EQ(FindResourceA(module, block, RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

TEST(Win32Modules, AnAddressGivesItsModule) {
  HMODULE own = nullptr;
  HMODULE again = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&Text), &own));
  // The address of a constant must lead to the same handle as the address of a function in the
  // same binary.
  ASSERT_TRUE(
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&kFrench), &again));
  EXPECT_EQ(own, again);
  HMODULE libc = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&strlen), &libc));
  EXPECT_NE(libc, own);
  // Starts non-null, so the null seen after the failed call proves that the call cleared it. Its
  // own address lies on the stack, which belongs to no module.
  HMODULE none = &none;
  EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&none), &none));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(GetModuleHandleExA(0, "libc.so.6", &none));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

// The module has its own copy of the stand-ins, as every shared library of the system does,
// and this test program does not export its symbols: the two meet only through the anchor.
TEST(Win32Resources, ALoadedModulesResourcesAreFoundFromAnotherModuleAndLeaveTheChainOnUnload) {
  // The constructor of the module's static object has registered its resources by the time dlopen
  // returns.
  void* library = dlopen(TEST_RESOURCE_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto handleOf = reinterpret_cast<HMODULE (*)()>(dlsym(library, "TestModuleHandle"));
  auto findsOwn = reinterpret_cast<int (*)()>(dlsym(library, "TestModuleFindsOwnBlock"));
  ASSERT_TRUE(handleOf != nullptr && findsOwn != nullptr);
  EXPECT_EQ(findsOwn(), 1);
  HMODULE module = handleOf();
  HMODULE seenFromHere = nullptr;
  ASSERT_TRUE(
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(handleOf), &seenFromHere));
  EXPECT_EQ(module, seenFromHere);

  LPCSTR block = MAKEINTRESOURCEA(1176);
  // The module registers its arrays with sizeof, so the terminator counts: 7 letters + 1 = 8
  // bytes, and 9 + 1 = 10 for the Spanish text.
  EXPECT_EQ(Text(module, FindResourceA(module, block, RT_STRING)), std::string("bloc fr", 8));
  EXPECT_EQ(Text(module, FindResourceExA(module, RT_STRING, block, kSpanish)), std::string("bloque es", 10));
  EXPECT_EQ(AfxFindResourceHandle(block, RT_STRING), module);
  EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCEA(1177), RT_STRING), nullptr);

  ASSERT_EQ(dlclose(library), 0);
  // RTLD_NOLOAD gives a handle only for a library still in memory, so null here means that dlclose
  // really unloaded it.
  EXPECT_EQ(dlopen(TEST_RESOURCE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module can be unloaded";
  EXPECT_EQ(AfxFindResourceHandle(block, RT_STRING), nullptr);
  EXPECT_EQ(FindResourceA(module, block, RT_STRING), nullptr);
}

TEST(CDynLinkLibrary, ChainSearchesMostRecentlyLoadedFirstAndTermLeaves) {
  static int first;
  static int second;
  LPCSTR name = "CHAIN";
  ASSERT_TRUE(RegisterResource(&first, RT_STRING, name, kFrench, "1", 1));
  ASSERT_TRUE(RegisterResource(&second, RT_STRING, name, kFrench, "2", 1));
  AFX_EXTENSION_MODULE firstState;
  AFX_EXTENSION_MODULE secondState;
  EXPECT_FALSE(AfxInitExtensionModule(firstState, nullptr));
  ASSERT_TRUE(AfxInitExtensionModule(firstState, &first));
  ASSERT_TRUE(AfxInitExtensionModule(secondState, &second));
  // No pointer is kept: constructing the object puts it in the chain, and AfxTermExtensionModule
  // takes it out again.
  new CDynLinkLibrary(firstState);
  EXPECT_EQ(AfxFindResourceHandle(name, RT_STRING), &first);
  new CDynLinkLibrary(secondState);
  EXPECT_EQ(AfxFindResourceHandle(name, RT_STRING), &second);
  AfxTermExtensionModule(secondState);
  EXPECT_FALSE(secondState.bInitialized);
  EXPECT_EQ(AfxFindResourceHandle(name, RT_STRING), &first);
  AfxTermExtensionModule(secondState);  // twice: nothing left to do
  AfxTermExtensionModule(firstState);
  EXPECT_EQ(AfxFindResourceHandle(name, RT_STRING), nullptr);
  UnregisterResources(&first);
  UnregisterResources(&second);
}

}  // namespace
