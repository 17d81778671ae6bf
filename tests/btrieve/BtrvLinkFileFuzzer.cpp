// Any bytes given to the link-file parser must never crash it nor read past them, and what it
// accepts must be a link it would accept again: the table name valid, every keyword allowed,
// and the link written back out in its canonical form parsing to the same link.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvLinkFile.h"
#include "platform/btrieve/btrcall.h"

namespace {

// The link as a file, each value quoted with libpq's escapes.
std::string Canonical(const BtrvLink& link) {
  std::string text = "vormak-link 1\nserver=";
  for (const auto& [keyword, value] : link.server) {
    text += keyword + "='";
    for (char c : value) {
      if (c == '\'' || c == '\\') text += '\\';
      text += c;
    }
    text += "' ";
  }
  return text + "\ntable=" + link.table + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that AddressSanitizer catches any read past them.
  std::vector<unsigned char> bytes(data, data + size);
  BtrvLink link;
  const int status = BtrvLinkFile::Parse(bytes.data(), bytes.size(), link);
  if (status != BTRV_STATUS_SUCCESS) {
    if (status != BTRV_STATUS_NOT_A_DATA_FILE || !(link == BtrvLink())) std::abort();
    return 0;
  }
  if (!BtrvLinkFile::IsValidTableName(link.table) || link.server.empty()) std::abort();
  const std::string again = Canonical(link);
  BtrvLink reparsed;
  const int second = BtrvLinkFile::Parse(reinterpret_cast<const unsigned char*>(again.data()), again.size(),
                                         reparsed);
  // A long value may push the canonical form past the size a link file may have.
  if (again.size() <= BtrvLinkFile::kMaxSize && (second != BTRV_STATUS_SUCCESS || !(reparsed == link))) std::abort();
  return 0;
}
