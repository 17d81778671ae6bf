#pragma once
// Owner names of data files, kept only as salted hashes (libsodium's crypto_pwhash_str,
// Argon2id). Every Open verifies the owner it is given, so the cost is set for a verification
// of about a millisecond: 2 passes over 1 MiB.
// Thread-safety: pure functions; libsodium is initialised once, thread-safely.

#include <cstddef>
#include <string>

class BtrvOwner {
 public:
  // The owner name in a caller's buffer: bytes up to the first NUL, reading at most
  // min(length, 9) bytes. False when no NUL ends it within 8 characters and the buffer holds
  // more (a name longer than 8 characters).
  static bool FromBuffer(const void* buffer, std::size_t length, std::string& owner);
  // A salted hash of `owner`; empty on failure.
  static std::string Hash(const std::string& owner);
  static bool Verify(const std::string& hash, const std::string& owner);
};
