#pragma once
// The owners this process has already verified, per data file, so that only the first Open of
// a file with its owner pays for the slow hash (BtrvOwner::Verify).
//
// For each file (its identity) the cache keeps the owner hash stored in the file when the owner
// was verified and a keyed digest of that owner: BLAKE2b under a key drawn at random when the
// process first uses the cache. Nothing of the owner is written anywhere, and the digest means
// nothing without the key, which lives only in this process's memory. A file whose stored hash
// changed (a new owner, a new file under the same identity) is verified afresh.
//
// Thread-safety: every member may be called from any thread.

#include <map>
#include <string>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvFileSystem.h"

class BtrvOwnerCache {
 public:
  enum class Answer { kUnknown, kSameOwner, kOtherOwner };

  static BtrvOwnerCache& Instance();

  // kSameOwner or kOtherOwner when `owner` can be compared with the owner verified for `file`
  // under `storedHash`; kUnknown when none was verified under that hash.
  Answer Compare(const BtrvFileIdentity& file, const std::string& storedHash, const std::string& owner);
  // Remembers `owner` as verified against `storedHash` for `file`.
  void Remember(const BtrvFileIdentity& file, const std::string& storedHash, const std::string& owner);

 private:
  struct Entry {
    std::string storedHash;
    std::string digest;
  };

  BtrvOwnerCache();
  std::string Digest(const std::string& owner) const;

  const bool ready_;  // the hashing library started: without it nothing is remembered
  unsigned char key_[32] = {};
  VMutex mutex_;
  std::map<BtrvFileIdentity, Entry> entries_ GUARDED_BY(mutex_);
};
