/*
 * Compares what each key of a data file delivers with an order computed here, and reads stamp
 * files line by line. CheckKeyOrder reads the key definitions from the Stat buffer and makes one
 * scan, which it passes to CheckOneKey for each key. There every record becomes a byte string
 * whose plain comparison is the key's order, so a sort of the scan gives the sequence the walk
 * must show. Findings and counters add up in the caller's DiskCheck, so one object can gather
 * several files.
 */
#include "tests/soak/SoakChecks.h"

#include <algorithm>

#include "foundation/CaseFolding.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "model/VIxIndex.h"
#include "platform/utils/VIniFile.h"
#include "platform/win32/Win32Errors.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/support/ChaineText.h"

namespace soak {

namespace {

struct KeySegment {
  unsigned position;  // from 1
  unsigned length;
  unsigned flags;
  unsigned type;
};

struct FileKey {
  int number;
  std::vector<KeySegment> segments;
};

// Stat holds one block per segment, and a set BTRV_KEY_SEGMENTED flag means that the next block
// belongs to the same key. Flags set, clear, clear thus give two keys, the first with two
// segments.
std::vector<FileKey> KeysOf(const std::vector<unsigned char>& stat) {
  std::vector<FileKey> keys;
  bool continues = false;
  for (std::size_t at = BTRV_STAT_HEADER_SIZE; at + BTRV_KEY_BLOCK_SIZE <= stat.size(); at += BTRV_KEY_BLOCK_SIZE) {
    const unsigned char* block = stat.data() + at;
    // The first block always enters here, so keys.back() below has an element. The number is read,
    // not counted, because Walk must be given the file's own key numbers.
    if (!continues) keys.push_back(FileKey{block[14], {}});
    const unsigned flags = GetU16(block + 4);
    keys.back().segments.push_back(KeySegment{GetU16(block), GetU16(block + 2), flags, block[10]});
    continues = (flags & BTRV_KEY_SEGMENTED) != 0;
  }
  return keys;
}

// The segment's bytes of `record` in an order that memcmp follows: texts up to their zero
// (zero-terminated) and folded when case-insensitive, integers big-endian with the sign bit
// flipped, every byte inverted when descending. False for a type the soak's requests never make.
bool AppendOrdered(const KeySegment& segment, const std::string& record, std::string& out) {
  // substr throws when its start lies beyond the end, hence the clamp; a record too short for the
  // segment is filled up with zeros.
  std::string bytes = record.substr(std::min<std::size_t>(segment.position - 1, record.size()), segment.length);
  bytes.resize(segment.length, '\0');
  std::string ordered(segment.length, '\0');
  switch (segment.type) {
    case BTRV_TYPE_ZSTRING:
    case BTRV_TYPE_STRING: {
      std::size_t used = segment.length;
      // Without a zero, find gives npos and the minimum is the full length.
      if (segment.type == BTRV_TYPE_ZSTRING) used = std::min<std::size_t>(bytes.find('\0'), segment.length);
      const bool fold = (segment.flags & BTRV_KEY_CASE_INSENSITIVE) != 0;
      // What follows the terminator stays zero in `ordered`, so leftover bytes there cannot make
      // equal texts differ.
      for (std::size_t i = 0; i < used; ++i)
        ordered[i] = static_cast<char>(fold ? FoldCase(static_cast<unsigned char>(bytes[i])) : bytes[i]);
      break;
    }
    case BTRV_TYPE_INTEGER:
    case BTRV_TYPE_CURRENCY:
      std::reverse_copy(bytes.begin(), bytes.end(), ordered.begin());
      // In two bytes, -1 (FF FF) becomes 7F FF and 1 (01 00) becomes 80 01, so the negative value
      // sorts first.
      ordered[0] = static_cast<char>(ordered[0] ^ 0x80);
      break;
    default: return false;
  }
  // Inverting the padding too keeps the width fixed: 80 01 and 80 02 become 7F FE and 7F FD, the
  // larger value first.
  if ((segment.flags & BTRV_KEY_DESCENDING) != 0)
    for (char& c : ordered) c = static_cast<char>(~c);
  out += ordered;
  return true;
}

// Each segment adds exactly its length, so segments line up between records and earlier ones weigh
// more. On false, `value` is incomplete.
bool KeyValue(const FileKey& key, const std::string& record, std::string& value) {
  value.clear();
  for (const KeySegment& segment : key.segments)
    if (!AppendOrdered(segment, record, value)) return false;
  return true;
}

std::string KeyName(const std::string& dataFile, const FileKey& key) {
  return dataFile + " key " + std::to_string(key.number);
}

void CheckOneKey(const std::string& dataFile, OpenedFile& file, const FileKey& key,
                 const std::vector<std::string>& scan, DiskCheck& check) {
  std::vector<std::string> expected;
  std::string value;
  for (const std::string& record : scan) {
    if (!KeyValue(key, record, value)) {
      check.faults.push_back(KeyName(dataFile, key) + ": a segment type the soak cannot order");
      return;
    }
    expected.push_back(value);
  }
  // std::string compares its chars as unsigned bytes, as AppendOrdered requires.
  std::sort(expected.begin(), expected.end());
  short end = 0;
  const std::vector<std::string> walked = file.Walk(static_cast<signed char>(key.number), &end);
  if (end != BTRV_STATUS_END_OF_FILE) {
    check.faults.push_back(KeyName(dataFile, key) + ": the walk ended with status " + std::to_string(end));
    return;
  }
  // Equal sizes also keep expected[i] in range below.
  if (walked.size() != expected.size()) {
    check.faults.push_back(KeyName(dataFile, key) + ": " + std::to_string(walked.size()) + " records walked, " +
                           std::to_string(expected.size()) + " in the file");
    return;
  }
  for (std::size_t i = 0; i < walked.size(); ++i) {
    // The result can be ignored: failure depends on the segment types alone, and the scan has
    // already passed them. Comparing key values instead of records leaves the order among
    // duplicates free.
    KeyValue(key, walked[i], value);
    if (value != expected[i]) {
      check.faults.push_back(KeyName(dataFile, key) + ": record " + std::to_string(i) + " of the walk (code " +
                             walked[i].substr(0, 9) + ") is out of order");
      return;
    }
  }
  // Reached only by a key without a fault, so these counters tell what was verified.
  ++check.keys;
  check.records += walked.size();
}

}  // namespace

void CheckKeyOrder(const std::string& dataFile, DiskCheck& check) {
  OpenedFile file;
  std::vector<unsigned char> stat;
  short status = file.Open(dataFile, BTRV_OPEN_READ_ONLY);
  if (status == 0) status = file.Stat(stat, 4096);
  if (status != 0) {
    check.faults.push_back(dataFile + ": cannot be opened or stated, status " + std::to_string(status));
    return;
  }
  ++check.files;
  const std::vector<FileKey> keys = KeysOf(stat);
  short end = 0;
  const std::vector<std::string> scan = file.Walk(0, &end);
  // The scan is the reference for all keys, so it must be complete first: it has to reach the end
  // of the file and match the record count at offset 6 of Stat.
  if (end != BTRV_STATUS_END_OF_FILE || scan.size() != GetU32(stat.data() + 6)) {
    check.faults.push_back(dataFile + ": the scan gives " + std::to_string(scan.size()) + " records (status " +
                           std::to_string(end) + "), Stat " + std::to_string(GetU32(stat.data() + 6)));
    return;
  }
  for (const FileKey& key : keys) CheckOneKey(dataFile, file, key, scan, check);
}

void CheckStampFile(const std::string& stampFile, DiskCheck& check) {
  VIniFile ini(stampFile.c_str());
  if (!ini.Open(true, false)) {  // a file that is not there (yet, or any more) reads as empty
    check.faults.push_back(stampFile + ": does not open, error " + std::to_string(GetLastError()));
    return;
  }
  const VTimeZone universal(VTimeZone::kUtcId);
  std::as_const(ini).Section("Stamp").ForEachLine([&](const Chaine& name, const Chaine& value) {
    ++check.stampLines;
    VIxIndex index;
    index.Decode(name);
    VTimeStamp stamp;
    // Decoding and encoding again must give the same text, so a name in another spelling is a
    // fault too. The time stamp is tested regardless, and one line can add two faults.
    if (index.Encode() != name) check.faults.push_back(stampFile + ": the line name " + Text(name) + " is no index");
    if (!stamp.ParseIso8601(value, universal))
      check.faults.push_back(stampFile + ": the line " + Text(name) + " holds " + Text(value) + ", no time stamp");
  });
  ini.Close();
}

}  // namespace soak
