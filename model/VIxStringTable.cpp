#include "model/VIxStringTable.h"

#include <cstdint>
#include <memory>

#include "foundation/VLocale.h"
#include "model/VIxModule.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Resources.h"
#include "resources/VIxResources.h"

namespace {

constexpr unsigned int kEntriesPerBlock = 16;

struct Utf16Text {
  const WCHAR* units = nullptr;
  unsigned int count = 0;
};

// The name of the block that holds `id`.
LPCSTR BlockOf(unsigned int id) { return MAKEINTRESOURCEA(static_cast<WORD>(id / kEntriesPerBlock + 1)); }

// The entry at `position` of a string block: sixteen entries, each a unit count followed by
// that many UTF-16 units. A missing block, or one too short for what its entries claim, gives
// an empty entry.
Utf16Text EntryOf(HMODULE module, HRSRC resource, unsigned int position) {
  if (resource == nullptr) return {};
  const void* data = LockResource(LoadResource(module, resource));
  if (data == nullptr || reinterpret_cast<std::uintptr_t>(data) % alignof(WCHAR) != 0) return {};
  const auto* units = static_cast<const WCHAR*>(data);
  const DWORD total = SizeofResource(module, resource) / sizeof(WCHAR);
  DWORD at = 0;
  for (unsigned int i = 0; i < position; ++i) {
    if (at >= total) return {};
    at += 1 + units[at];
  }
  if (at >= total || units[at] > total - at - 1) return {};
  return {units + at + 1, units[at]};
}

// The text in the system's 8-bit code page, combining sequences composed where it can.
Chaine ToCodePage(const Utf16Text& text) {
  if (text.count == 0) return Chaine();
  const int length = static_cast<int>(text.count);
  const int needed = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text.units, length, nullptr, 0, nullptr,
                                         nullptr);
  if (needed <= 0) return Chaine();
  constexpr int kInlineSize = 512;
  char inlineBytes[kInlineSize];
  std::unique_ptr<char[]> heapBytes;
  char* bytes = inlineBytes;
  if (needed > kInlineSize) {
    heapBytes.reset(new char[needed]);
    bytes = heapBytes.get();
  }
  const int written = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text.units, length, bytes, needed, nullptr,
                                          nullptr);
  if (written <= 0) return Chaine();
  return Chaine(bytes, static_cast<unsigned int>(written));
}

}  // namespace

Chaine VIxLoadString(unsigned int id) {
  const HMODULE module = VIxModuleHandle();
  const LANGID language = VLocale::Process().Language();
  const LPCSTR block = BlockOf(id);
  const unsigned int position = id % kEntriesPerBlock;
  Utf16Text text = EntryOf(module, FindResourceExA(module, RT_STRING, block, language), position);
  if (text.count == 0 && language != 0) text = EntryOf(module, FindResourceA(module, block, RT_STRING), position);
  return ToCodePage(text);
}

Chaine VIxLoadStringIn(unsigned int id, LANGID language) {
  const HMODULE module = VIxModuleHandle();
  const HRSRC block = FindResourceExA(module, RT_STRING, BlockOf(id), language);
  return ToCodePage(EntryOf(module, block, id % kEntriesPerBlock));
}
