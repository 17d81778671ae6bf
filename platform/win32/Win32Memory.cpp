/*
 * Hands out page-aligned memory from anonymous mappings, each with an extra leading page that
 * holds a RegionRecord. VirtualFree steps back one page from the address to find that record,
 * which supplies the length to unmap. No table of regions is kept, so the record is the only link
 * between the two calls.
 */
#include "platform/win32/Win32Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Errors.h"

namespace {

constexpr std::uint64_t kRegionMark = 0x564D4B5649525441ull;  // identifies our bookkeeping page

struct RegionRecord {
  std::uint64_t mark;
  std::size_t totalBytes;  // bookkeeping page included
};

std::size_t PageSize() noexcept { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// True when the page at address is mapped in this process (msync fails with ENOMEM if not).
bool IsMapped(void* page, std::size_t pageSize) noexcept {
  return SystemCalls::Msync(page, pageSize, MS_ASYNC) == 0;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) noexcept {
  // At least one of the two flags must be set, and no other.
  bool validType = (allocationType & (MEM_COMMIT | MEM_RESERVE)) != 0 &&
                   (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) == 0;
  if (address != nullptr || size == 0 || !validType || protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::size_t page = PageSize();
  // Rounding up adds less than one page and the record takes another, so this bound keeps the sum
  // below from overflowing.
  if (size > SIZE_MAX - 2 * page) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // With 4096-byte pages, a size of 5000 rounds up to 8192 and total becomes 12288.
  std::size_t total = page + (size + page - 1) / page * page;
  void* region = SystemCalls::Mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  *static_cast<RegionRecord*>(region) = RegionRecord{kRegionMark, total};
  return static_cast<char*>(region) + page;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) noexcept {
  std::size_t page = PageSize();
  auto value = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr || size != 0 || freeType != MEM_RELEASE || value % page != 0 || value < page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  void* region = static_cast<char*>(address) - page;
  auto* record = static_cast<RegionRecord*>(region);
  // The mapping test must come first: reading the mark from an unmapped page would crash.
  if (!IsMapped(region, page) || record->mark != kRegionMark) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Copied out first, because the record lies inside the region being unmapped.
  std::size_t total = record->totalBytes;
  record->mark = 0;
  SystemCalls::Munmap(region, total);
  return TRUE;
}
