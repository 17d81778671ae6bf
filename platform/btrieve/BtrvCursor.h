#pragma once
// What a position block keeps between calls on a linked (server) data file: its position,
// as for any data file, and the records it read ahead.
//
// Read-ahead. Get Next and Get Previous on a server fetch the records that follow the position
// in a batch (a round trip costs what a thousand local steps do) and serve the next calls in
// the same direction from it. A batch is used only while nothing could have changed what a
// fresh read would return: it was fetched on the connection the call runs on, in the same
// transaction state, with the same keys, no write of this process on the table has happened
// since, and the server has announced no commit of another client on the table (see
// BtrvServerConnection). Anything else drops it, and so does any call through the position
// block that is not a step in the batch's direction. Batches grow from kFirstBatch, doubling
// while a walk goes on, to kLastBatch records.
//
// Thread-safety: a value, guarded by its position block's mutex.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/btrieve/BtrvPosition.h"

struct BtrvReadAhead {
  static constexpr std::size_t kFirstBatch = 32;
  static constexpr std::size_t kLastBatch = 1024;

  struct Record {
    std::int64_t id = 0;
    std::vector<unsigned char> data;
  };

  std::vector<Record> records;  // the records after the position, in the walk's order
  std::size_t next = 0;         // the first of them not served yet
  bool endReached = false;      // the batch holds every record left in that direction
  bool forward = true;
  int keyNumber = -1;
  std::size_t batchSize = 0;  // the size of the next fetch; 0: none fetched on this walk
  // What the batch is valid for: the connection it was fetched on and that connection's view
  // of the table then (BtrvServerConnection::View).
  const void* connection = nullptr;
  std::uint64_t view = 0;

  void Drop() {
    records.clear();
    next = 0;
    endReached = false;
    connection = nullptr;
  }
};

struct BtrvCursor {
  BtrvPosition position;
  BtrvReadAhead readAhead;
};
