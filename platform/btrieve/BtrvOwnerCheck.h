#pragma once
// The owner rule at Open, whatever backend stores the owner's hash: a file without an owner
// opens for anyone; with one, the right owner opens it, a wrong one gets 51, and no owner gets
// read-only access when the owner's mode allows it (never for an exclusive open), else 51. A
// verified owner is remembered per file and stored hash (BtrvOwnerCache), so only the first
// Open pays for the slow hash. Both backends use it.
//
// Thread-safety: may be called from any thread.

#include <string>

#include "platform/btrieve/BtrvFileSystem.h"

class BtrvOwnerCheck {
 public:
  // `storedHash` empty: no owner. Sets `readOnly` when access is granted read-only.
  static int Decide(const BtrvFileIdentity& file, const std::string& storedHash, int storedMode,
                    const std::string& owner, bool ownerValid, bool exclusive, bool& readOnly);
};
