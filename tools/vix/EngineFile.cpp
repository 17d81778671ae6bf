/*
 * Each method is one BTRCALL on the same position block, so Stat, Get and Insert need a successful
 * Open first. The length passed is the buffer's room or size on the way in, and for Stat and Get
 * the count of bytes returned on the way out.
 */
#include "tools/vix/EngineFile.h"

// The zero padding gives a short path the 255 bytes announced to the engine as key length.
EngineFile::EngineFile(const std::string& path) : name_(path.begin(), path.end()) { name_.resize(256, '\0'); }

short EngineFile::Open(signed char mode) {
  char owner[9] = {};
  unsigned length = 0;
  const short status = BTRCALL(BTRV_OP_OPEN, block_, owner, &length, name_.data(), 255, mode);
  open_ = status == 0;
  return status;
}

void EngineFile::Close() {
  // A failed Open or an earlier Close leaves nothing to close, so the destructor may follow an
  // explicit Close.
  if (open_) BTRCALL(BTRV_OP_CLOSE, block_, nullptr, nullptr, key_, sizeof key_, 0);
  open_ = false;
}

short EngineFile::Create(std::vector<unsigned char>& definition) {
  unsigned length = static_cast<unsigned>(definition.size());
  return BTRCALL(BTRV_OP_CREATE, block_, definition.data(), &length, name_.data(), 255, 0);
}

short EngineFile::Stat(std::vector<unsigned char>& answer) {
  answer.assign(kDataRoom, 0);
  unsigned length = kDataRoom;
  // A separate buffer, so that Stat leaves the value in key_ alone.
  unsigned char path[BTRV_MAX_KEY_LENGTH] = {};
  const short status = BTRCALL(BTRV_OP_STAT, block_, answer.data(), &length, path, sizeof path, -1);
  answer.resize(status == 0 ? length : 0);
  return status;
}

short EngineFile::Get(unsigned short operation, std::vector<unsigned char>& record, int key) {
  record.resize(kDataRoom);
  unsigned length = kDataRoom;
  const short status = BTRCALL(operation, block_, record.data(), &length, key_, sizeof key_,
                               static_cast<signed char>(key));
  record.resize(status == 0 ? length : 0);
  return status;
}

short EngineFile::Insert(std::vector<unsigned char>& record) {
  unsigned length = static_cast<unsigned>(record.size());
  // Key number -1 inserts without moving the current position.
  return BTRCALL(BTRV_OP_INSERT, block_, record.data(), &length, key_, sizeof key_, -1);
}

std::string EngineFailure(const std::string& what, const std::string& path, short status) {
  return what + " of " + path + " fails with status " + std::to_string(status);
}
