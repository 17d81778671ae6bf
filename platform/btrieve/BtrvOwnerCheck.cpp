/*
 * Settles at Open whether a caller may use a file that has an owner. Decide answers the cases that
 * need no hash itself; a named owner goes to IsTheOwner, which asks the process-wide cache before
 * it runs the slow verification.
 */
#include "platform/btrieve/BtrvOwnerCheck.h"

#include "platform/btrieve/BtrvOwner.h"
#include "platform/btrieve/BtrvOwnerCache.h"
#include "platform/btrieve/btrcall.h"

namespace {

bool IsTheOwner(const BtrvFileIdentity& file, const std::string& hash, const std::string& owner) {
  switch (BtrvOwnerCache::Instance().Compare(file, hash, owner)) {
    case BtrvOwnerCache::Answer::kSameOwner: return true;
    case BtrvOwnerCache::Answer::kOtherOwner: return false;
    case BtrvOwnerCache::Answer::kUnknown: break;
  }
  if (!BtrvOwner::Verify(hash, owner)) return false;
  // Reached only once Verify has succeeded: later Opens trust the cache's answer without hashing.
  BtrvOwnerCache::Instance().Remember(file, hash, owner);
  return true;
}

}  // namespace

int BtrvOwnerCheck::Decide(const BtrvFileIdentity& file, const std::string& storedHash, int storedMode,
                           const std::string& owner, bool ownerValid, bool exclusive, bool& readOnly) {
  readOnly = false;
  if (storedHash.empty()) return BTRV_STATUS_SUCCESS;
  if (ownerValid && !owner.empty())
    return IsTheOwner(file, storedHash, owner) ? BTRV_STATUS_SUCCESS : BTRV_STATUS_INVALID_OWNER;
  const bool readWithoutOwner = (storedMode & BTRV_OWNER_READ_ONLY_ALLOWED) != 0;
  // An owner name that could not be read is refused here, not treated as no name and let in
  // read-only.
  if (!ownerValid || !readWithoutOwner || exclusive) return BTRV_STATUS_INVALID_OWNER;
  readOnly = true;
  return BTRV_STATUS_SUCCESS;
}
