/*
 * Answers from memory whether an owner matches the one last remembered for a file. Remember stores
 * a keyed digest beside the stored hash, and Compare trusts it while that hash is unchanged. Both
 * compute the digest before taking the mutex, which guards the map alone.
 */
#include "platform/btrieve/BtrvOwnerCache.h"

#include <sodium.h>

BtrvOwnerCache& BtrvOwnerCache::Instance() {
  static BtrvOwnerCache* instance = new BtrvOwnerCache();  // lives until exit: threads may outlive statics
  return *instance;
}

BtrvOwnerCache::BtrvOwnerCache() : ready_(sodium_init() >= 0) {
  // Fixed from here on, so digests stay comparable for the life of the process and can be computed
  // without the lock.
  if (ready_) randombytes_buf(key_, sizeof key_);
}

std::string BtrvOwnerCache::Digest(const std::string& owner) const {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(owner.data()), owner.size(), key_,
                     sizeof key_);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

BtrvOwnerCache::Answer BtrvOwnerCache::Compare(const BtrvFileIdentity& file, const std::string& storedHash,
                                               const std::string& owner) {
  if (!ready_) return Answer::kUnknown;
  const std::string digest = Digest(owner);
  VMutex::Hold hold(mutex_);
  auto found = entries_.find(file);
  if (found == entries_.end() || found->second.storedHash != storedHash) return Answer::kUnknown;
  const bool same = sodium_memcmp(found->second.digest.data(), digest.data(), digest.size()) == 0;
  return same ? Answer::kSameOwner : Answer::kOtherOwner;
}

void BtrvOwnerCache::Remember(const BtrvFileIdentity& file, const std::string& storedHash,
                              const std::string& owner) {
  if (!ready_) return;
  Entry entry{storedHash, Digest(owner)};
  VMutex::Hold hold(mutex_);
  // Replaces an earlier entry, so a file has one remembered owner at a time.
  entries_[file] = std::move(entry);
}
