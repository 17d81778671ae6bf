#pragma once
// Resources of modules: blocks of bytes found by module, type, name and language, as the
// platform's resource calls find them. There is no resource linker on this platform: a module
// registers its resources at load time (RegisterResource, usually from a static initialiser of
// the module) and withdraws them when it unloads (UnregisterResources).
//
// Where the resources live: one registry per process, shared by every module however many
// copies of this static library the process holds (Win32ProcessAnchor.h). So a module's
// lookups by its own handle always find its resources, and the search chain of the MFC layer
// looks through the resources of every loaded module.
//
// Types and names are either integer ids (MAKEINTRESOURCEA) or texts, matched byte for byte.
// A language is a LANGID; FindResourceExA matches it exactly, except LANG_NEUTRAL (0), which
// like FindResourceA picks the language of that resource that was registered first. (The
// platform picks among languages by its own preference order; here registration order
// decides, so a module registers its main language first.)
//
// Data: RegisterResource copies the bytes; the HRSRC and the data pointer stay valid until the
// resource is unregistered. Failures return null or FALSE with the last error set:
// ERROR_INVALID_PARAMETER, ERROR_RESOURCE_DATA_NOT_FOUND (module without resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND,
// ERROR_ALREADY_EXISTS (registering the same module, type, name and language twice).
//
// Thread-safety: every call may run on any thread; the registry has its own lock.

#include <cstdint>

#include "platform/win32/Win32Types.h"

using HRSRC = void*;
using HGLOBAL = void*;
using LANGID = WORD;

inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }
// A macro, as the integer-resource names are: a constant needs no initialisation, so it is
// right even inside a module's load hook.
#define RT_STRING MAKEINTRESOURCEA(6)

inline constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
inline constexpr WORD PRIMARYLANGID(LANGID language) { return language & 0x3FF; }
inline constexpr WORD SUBLANGID(LANGID language) { return language >> 10; }

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_GERMAN = 0x07;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_SPANISH = 0x0A;
inline constexpr WORD LANG_FRENCH = 0x0C;
inline constexpr WORD LANG_ITALIAN = 0x10;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD SUBLANG_FRENCH = 0x01;
inline constexpr WORD SUBLANG_SPANISH = 0x01;  // traditional sort
inline constexpr WORD SUBLANG_GERMAN = 0x01;
inline constexpr WORD SUBLANG_GERMAN_SWISS = 0x02;
inline constexpr WORD SUBLANG_ENGLISH_US = 0x01;

// Adds one resource of `module`. `data` may be null only with `size` 0.
BOOL RegisterResource(HMODULE module, LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size);
// Withdraws every resource of `module`; FALSE (ERROR_RESOURCE_DATA_NOT_FOUND) when it had none.
BOOL UnregisterResources(HMODULE module);

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
// The language registered first for that type and name.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// The resource's data; null for an unknown resource. LockResource gives the bytes back.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
// Size in bytes; 0 for an unknown resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);
