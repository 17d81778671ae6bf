/*
 * Reads an owner name out of a raw buffer, turns it into a salted hash and checks a name against
 * such a hash.
 */
#include "platform/btrieve/BtrvOwner.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "platform/btrieve/btrcall.h"

namespace {

constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 1u << 20;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool BtrvOwner::FromBuffer(const void* buffer, std::size_t length, std::string& owner) {
  owner.clear();
  // No buffer counts as an empty owner name, not as an error.
  if (!buffer) return true;
  const std::size_t scanned = std::min<std::size_t>(length, BTRV_MAX_OWNER_LENGTH + 1);
  const char* text = static_cast<const char*>(buffer);
  const void* zero = std::memchr(text, 0, scanned);
  const std::size_t size = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : scanned;
  // Nine bytes without a NUL give size 9 and are refused; a buffer of exactly 8 without one is
  // taken whole.
  if (size > BTRV_MAX_OWNER_LENGTH) return false;
  owner.assign(text, size);
  return true;
}

std::string BtrvOwner::Hash(const std::string& owner) {
  if (!SodiumReady()) return {};
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, owner.data(), owner.size(), kOpsLimit, kMemLimit) != 0) return {};
  return hash;
}

// The salt and cost are read from the hash itself, so changed cost constants leave stored hashes
// verifiable.
bool BtrvOwner::Verify(const std::string& hash, const std::string& owner) {
  if (!SodiumReady() || hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), owner.data(), owner.size()) == 0;
}
