/*
 * Regroups the flat catalogue of texts into string-table blocks and registers them with the
 * module, one language at a time. Registration collects the blocks a language needs, builds each
 * one id by id, and stops at the first refusal without undoing the blocks already accepted.
 */
#include "resources/VIxResources.h"

#include <set>
#include <vector>

#include "resources/VIxStringCatalogue.h"

namespace {

constexpr unsigned int kEntriesPerBlock = 16;

const char16_t* TextOf(unsigned short language, unsigned int id) {
  for (std::size_t i = 0; i < kVIxCatalogueSize; ++i) {
    if (kVIxCatalogue[i].language == language && kVIxCatalogue[i].id == id) return kVIxCatalogue[i].text;
  }
  return nullptr;
}

std::vector<char16_t> BuildBlock(unsigned short language, unsigned int block) {
  std::vector<char16_t> units;
  // Undoes the numbering used when the blocks are collected: 18804 / 16 + 1 gives block 1176,
  // whose first id is 1175 * 16 = 18800.
  const unsigned int firstId = (block - 1) * kEntriesPerBlock;
  for (unsigned int id = firstId; id < firstId + kEntriesPerBlock; ++id) {
    const char16_t* text = TextOf(language, id);
    const std::size_t start = units.size();
    // Placeholder for the count, patched once the text's units are in. An id without a text keeps
    // 0, so the ids after it stay at their position.
    units.push_back(0);
    for (const char16_t* unit = text; unit != nullptr && *unit != 0; ++unit) units.push_back(*unit);
    units[start] = static_cast<char16_t>(units.size() - start - 1);
  }
  return units;
}

}  // namespace

bool VIxRegisterResources(HMODULE module) {
  for (const unsigned short language : kVIxLanguages) {
    std::set<unsigned int> blocks;
    for (std::size_t i = 0; i < kVIxCatalogueSize; ++i) {
      if (kVIxCatalogue[i].language == language) blocks.insert(kVIxCatalogue[i].id / kEntriesPerBlock + 1);
    }
    for (const unsigned int block : blocks) {
      const std::vector<char16_t> units = BuildBlock(language, block);
      if (!RegisterResource(module, RT_STRING, MAKEINTRESOURCEA(static_cast<WORD>(block)), language, units.data(),
                            static_cast<DWORD>(units.size() * sizeof(char16_t))))
        return false;
    }
  }
  return true;
}

void VIxUnregisterResources(HMODULE module) { UnregisterResources(module); }
