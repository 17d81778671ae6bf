#pragma once
// The single entry of the storage engine wbtrv32, and the constants its callers use.
//
// BTRCALL(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength, keyNumber)
// runs one operation and returns its status (BTRV_STATUS_SUCCESS is 0).
// - positionBlock: 128 bytes owned by the caller; Open fills it, every later call on that file
//   passes it back, Close empties it. One thread at a time per position block; different
//   position blocks may be used from different threads at once.
// - dataBuffer / dataLength: *dataLength bytes that the engine may read and write; on return
//   *dataLength holds the length of what was written. A null dataLength means no data buffer.
// - keyBuffer / keyLength: keyLength bytes that the engine may read and write.
// - keyNumber: a signed 8-bit value whatever the platform's char; Create Index and Drop Index
//   take key number + 128 (that is, -128 to -9) to name the key explicitly.
// No call reads or writes outside the buffers and lengths given, and no call throws.
//
// Two extensions serve key builds (Create Index), which leave the file open to its other
// writers and publish where they stand in the file itself:
// - BTRVBUILDPROGRESS(path, progress) fills *progress (BTRV_BUILD_PROGRESS below, owned by the
//   caller) with the build under way on the data file at `path`, from any process on any
//   machine that reaches the file. A file without a build, or whose builder died, gives
//   phase BTRV_BUILD_NONE, and so does *progress after any status but 0. Returns 0, or 11
//   (null or empty path, null progress), 12 (no such file), 30 (not a data file), 85 (the
//   file is being replaced), 2 (a read failed). It needs no owner name and reads nothing of
//   the records.
// - BTRVSTOPBUILD(path) asks the build of the data file at `path` under way in this process
//   to stop; its Create Index then returns BTRV_STATUS_BUILD_STOPPED within 100 ms and leaves
//   the file as it was before. It may be called from any thread. Returns 0 when it asked a
//   build, BTRV_STATUS_NO_BUILD when no build of that file runs in this process, 11 for a null
//   or empty path, 12 when the path names no file. A build that is making its key valid
//   already (BTRV_BUILD_FINISHING) ends as it would have.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Build phases, in order, with the name that BTRV_BUILD_PROGRESS.phaseName gives each.
enum {
  BTRV_BUILD_NONE = 0,         // "none": no build under way
  BTRV_BUILD_SCANNING = 1,     // "scanning": reading the records; counted: records read of the records at start
  BTRV_BUILD_SORTING = 2,      // "sorting": sorting the last entries read; no count
  BTRV_BUILD_WRITING = 3,      // "writing": writing the key's entries in order; counted: entries written of all
  BTRV_BUILD_CATCHING_UP = 4,  // "catching up": applying the changes writers made meanwhile; no count
  BTRV_BUILD_FINISHING = 5     // "finishing": the last short transaction that makes the key valid; no count
};

enum {
  BTRV_BUILD_PHASE_NAME_SIZE = 16,
  BTRV_BUILD_BLOCKS_SIZE = 1904,  // 119 key blocks of 16 bytes
  BTRV_BUILD_MACHINE_SIZE = 16,   // a machine name of at most 15 bytes, and its NUL
  BTRV_BUILD_USER_SIZE = 257      // a user name of at most 256 bytes, and its NUL
};

// A build as BTRVBUILDPROGRESS reads it. With phase BTRV_BUILD_NONE every other field is 0 but
// phaseName ("none"). Texts end with a NUL; the names are in Windows-1252, as the lock files
// of the system give them. No percentage is made up: `counted` says whether done and total
// mean something in the phase.
typedef struct BTRV_BUILD_PROGRESS {
  int32_t phase;                               // BTRV_BUILD_*
  char phaseName[BTRV_BUILD_PHASE_NAME_SIZE];  // the phase's name, as above
  int32_t counted;                             // 1: done of total counts the phase; 0: no count
  uint64_t done;
  uint64_t total;
  int32_t keyNumber;                                // the key being built, 0 to 118
  uint32_t blocksLength;                            // bytes of keyBlocks: 16 per segment
  unsigned char keyBlocks[BTRV_BUILD_BLOCKS_SIZE];  // the key's blocks, with its number at offset 14
  int64_t startedAt;                                // when the build started: seconds since 1970-01-01 UTC
  char machine[BTRV_BUILD_MACHINE_SIZE];            // the building process's machine
  char user[BTRV_BUILD_USER_SIZE];                  // and its user
} BTRV_BUILD_PROGRESS;

short BTRCALL(unsigned short operation, void* positionBlock, void* dataBuffer, unsigned int* dataLength,
              void* keyBuffer, unsigned char keyLength, signed char keyNumber);
short BTRVBUILDPROGRESS(const char* path, BTRV_BUILD_PROGRESS* progress);
short BTRVSTOPBUILD(const char* path);

#ifdef __cplusplus
}
#endif

enum {
  BTRV_POSITION_BLOCK_SIZE = 128,
  BTRV_KEY_BLOCK_SIZE = 16,    // one key block
  BTRV_STAT_HEADER_SIZE = 16,  // Create and Stat file header
  BTRV_MAX_KEY_LENGTH = 255,   // total bytes of one key
  BTRV_MAX_KEY_NUMBER = 118,   // keys are numbered 0 to 118
  BTRV_KEY_NUMBER_BIAS = 128,  // Create Index / Drop Index: key number + 128
  BTRV_MAX_OWNER_LENGTH = 8
};

// Operations.
enum {
  BTRV_OP_OPEN = 0,
  BTRV_OP_CLOSE = 1,
  BTRV_OP_INSERT = 2,
  BTRV_OP_UPDATE = 3,
  BTRV_OP_DELETE = 4,
  BTRV_OP_GET_EQUAL = 5,
  BTRV_OP_GET_NEXT = 6,
  BTRV_OP_GET_PREVIOUS = 7,
  BTRV_OP_GET_GREATER = 8,
  BTRV_OP_GET_GREATER_OR_EQUAL = 9,
  BTRV_OP_GET_LESS = 10,
  BTRV_OP_GET_LESS_OR_EQUAL = 11,
  BTRV_OP_GET_FIRST = 12,
  BTRV_OP_GET_LAST = 13,
  BTRV_OP_CREATE = 14,
  BTRV_OP_STAT = 15,
  BTRV_OP_BEGIN_TRANSACTION = 19,
  BTRV_OP_END_TRANSACTION = 20,
  BTRV_OP_ABORT_TRANSACTION = 21,
  BTRV_OP_SET_OWNER = 29,
  BTRV_OP_CREATE_INDEX = 31,
  BTRV_OP_DROP_INDEX = 32
};

// Open modes (key number of Open).
enum {
  BTRV_OPEN_NORMAL = 0,
  BTRV_OPEN_ACCELERATED = -1,
  BTRV_OPEN_READ_ONLY = -2,
  BTRV_OPEN_VERIFY = -3,
  BTRV_OPEN_EXCLUSIVE = -4
};

// Create: key number 0 replaces an existing file, -1 refuses to (status 59).
enum { BTRV_CREATE_REPLACE = 0, BTRV_CREATE_NO_REPLACE = -1 };

// Set Owner access modes (key number of Set Owner).
enum {
  BTRV_OWNER_REQUIRED = 0,            // every access needs the owner
  BTRV_OWNER_READ_ONLY_ALLOWED = 1,   // without the owner, read-only access
  BTRV_OWNER_REQUIRED_ENCRYPTED = 2,  // accepted as 0: records are not encrypted
  BTRV_OWNER_READ_ONLY_ENCRYPTED = 3  // accepted as 1: records are not encrypted
};

// Statuses.
enum {
  BTRV_STATUS_SUCCESS = 0,
  BTRV_STATUS_INVALID_OPERATION = 1,
  BTRV_STATUS_IO_ERROR = 2,
  BTRV_STATUS_FILE_NOT_OPEN = 3,
  BTRV_STATUS_KEY_NOT_FOUND = 4,
  BTRV_STATUS_DUPLICATE_KEY = 5,
  BTRV_STATUS_INVALID_KEY_NUMBER = 6,
  BTRV_STATUS_DIFFERENT_KEY_NUMBER = 7,
  BTRV_STATUS_INVALID_POSITIONING = 8,
  BTRV_STATUS_END_OF_FILE = 9,
  BTRV_STATUS_KEY_NOT_MODIFIABLE = 10,
  BTRV_STATUS_INVALID_FILE_NAME = 11,
  BTRV_STATUS_FILE_NOT_FOUND = 12,
  BTRV_STATUS_DISK_FULL = 18,
  BTRV_STATUS_KEY_BUFFER_TOO_SHORT = 21,
  BTRV_STATUS_DATA_BUFFER_TOO_SHORT = 22,
  BTRV_STATUS_INVALID_PAGE_SIZE = 24,
  BTRV_STATUS_CANNOT_CREATE = 25,
  BTRV_STATUS_INVALID_KEY_COUNT = 26,
  BTRV_STATUS_INVALID_KEY_POSITION = 27,
  BTRV_STATUS_INVALID_RECORD_LENGTH = 28,
  BTRV_STATUS_INVALID_KEY_LENGTH = 29,
  BTRV_STATUS_NOT_A_DATA_FILE = 30,
  BTRV_STATUS_TRANSACTION_ACTIVE = 37,
  BTRV_STATUS_NO_TRANSACTION = 39,
  BTRV_STATUS_NOT_IN_TRANSACTION = 41,
  BTRV_STATUS_INCONSISTENT_KEY_FLAGS = 45,
  BTRV_STATUS_ACCESS_DENIED = 46,
  BTRV_STATUS_INVALID_EXTENDED_TYPE = 49,
  BTRV_STATUS_OWNER_ALREADY_SET = 50,
  BTRV_STATUS_INVALID_OWNER = 51,
  BTRV_STATUS_FILE_EXISTS = 59,
  BTRV_STATUS_FILE_LOCKED = 85,
  BTRV_STATUS_INCOMPATIBLE_MODE = 88,
  BTRV_STATUS_SERVER_LOST = 95,  // a linked file's server cannot be reached, or the connection broke
  // The engine's own, for key builds (BTRVSTOPBUILD).
  BTRV_STATUS_BUILD_STOPPED = 901,  // Create Index stopped on request; the file is as before it
  BTRV_STATUS_NO_BUILD = 902        // BTRVSTOPBUILD: no build of that file runs in this process
};

// Key flags (offset 4 of a key block).
enum {
  BTRV_KEY_DUPLICATES = 0x0001,
  BTRV_KEY_MODIFIABLE = 0x0002,
  BTRV_KEY_BINARY = 0x0004,  // without BTRV_KEY_EXTENDED_TYPE: unsigned binary
  BTRV_KEY_NULL = 0x0008,
  BTRV_KEY_SEGMENTED = 0x0010,  // another segment of the same key follows
  BTRV_KEY_ALTERNATE_COLLATION = 0x0020,
  BTRV_KEY_DESCENDING = 0x0040,
  BTRV_KEY_REPEATING_DUPLICATES = 0x0080,
  BTRV_KEY_EXTENDED_TYPE = 0x0100,  // the type is at offset 10
  BTRV_KEY_MANUAL_NULL = 0x0200,
  BTRV_KEY_CASE_INSENSITIVE = 0x0400
};

// File flags (offset 10 of the file header).
enum {
  BTRV_FILE_VARIABLE_LENGTH = 0x0001,
  BTRV_FILE_KEY_NUMBERS_GIVEN = 0x0400  // the key blocks carry their key numbers at offset 14
};

// Extended key types (offset 10 of a key block).
enum {
  BTRV_TYPE_STRING = 0,
  BTRV_TYPE_INTEGER = 1,
  BTRV_TYPE_FLOAT = 2,
  BTRV_TYPE_DATE = 3,
  BTRV_TYPE_TIME = 4,
  BTRV_TYPE_ZSTRING = 11,
  BTRV_TYPE_UNSIGNED_BINARY = 14,
  BTRV_TYPE_CURRENCY = 19,
  BTRV_TYPE_TIMESTAMP = 20
};
