#pragma once
// EngineFile: one data file through a position block of its own, for the commands that read or
// copy records through BTRCALL (scan, the moves). The file is closed with the object, or at
// Close. Every call answers the engine's status.
//
// Thread-safety: one object is used by one thread (the command's).

#include <string>
#include <vector>

#include "platform/btrieve/btrcall.h"

class EngineFile {
 public:
  // Room for any record and for the Stat answer of any file.
  static constexpr unsigned kDataRoom = 65535;

  explicit EngineFile(const std::string& path);
  ~EngineFile() { Close(); }
  EngineFile(const EngineFile&) = delete;
  EngineFile& operator=(const EngineFile&) = delete;

  // Opens the file in `mode` (BTRV_OPEN_NORMAL, BTRV_OPEN_READ_ONLY).
  short Open(signed char mode);
  void Close();
  // Makes the file at the path from a Create definition.
  short Create(std::vector<unsigned char>& definition);
  // The Stat answer: the header, then every key block.
  short Stat(std::vector<unsigned char>& answer);
  // A read on key `key` (Get First, Get Next, Get Greater or Equal from Key()...): `record`
  // holds the record read, or nothing when the status is not 0.
  short Get(unsigned short operation, std::vector<unsigned char>& record, int key = 0);
  short Insert(std::vector<unsigned char>& record);
  // The key buffer, which Get Greater or Equal reads the value sought from.
  unsigned char* Key() { return key_; }

 private:
  std::vector<char> name_;
  unsigned char block_[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned char key_[BTRV_MAX_KEY_LENGTH] = {};
  bool open_ = false;
};

// The message of an engine call that failed on the file at `path`.
std::string EngineFailure(const std::string& what, const std::string& path, short status);
