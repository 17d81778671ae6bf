// vix scan: records in the order of one key of the data file, through the engine's Get First
// (or Get Greater or Equal from a value) and Get Next, the file opened read-only.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxBtrvFile.h"
#include "tools/vix/Commands.h"
#include "tools/vix/EngineFile.h"
#include "tools/vix/RecordFormat.h"
#include "tools/vix/Text.h"

namespace {

struct Segment {
  unsigned position;  // from 1
  unsigned length;
  unsigned flags;
  unsigned type;  // extended type
};

// The greatest value of a segment's type: where a descending segment's order begins.
void PutGreatest(const Segment& segment, unsigned char* at) {
  std::memset(at, 0xFF, segment.length);
  if (segment.type == BTRV_TYPE_INTEGER || segment.type == BTRV_TYPE_CURRENCY) at[segment.length - 1] = 0x7F;
  if (segment.type == BTRV_TYPE_FLOAT) {  // +infinity
    std::memset(at, 0, segment.length);
    at[segment.length - 1] = 0x7F;
    at[segment.length - 2] = segment.length == 4 ? 0x80 : 0xF0;
  }
}

// The segments of key `number` of `file` (empty when the file has no such key), from Stat.
short SegmentsOf(EngineFile& file, int number, std::vector<Segment>& segments) {
  std::vector<unsigned char> answer;
  if (short status = file.Stat(answer)) return status;
  for (std::size_t at = BTRV_STAT_HEADER_SIZE; at + BTRV_KEY_BLOCK_SIZE <= answer.size();
       at += BTRV_KEY_BLOCK_SIZE) {
    BTI_INDEX block;
    std::memcpy(&block, answer.data() + at, sizeof block);
    if (block.keyNumber == number)
      segments.push_back({block.position, block.length, block.flags, block.extendedType});
  }
  return 0;
}

// The key value that starts at `from`: the first segment's variable set from the text, every
// later segment at the start of its order (its least value, or its greatest when descending),
// so that the walk starts at the first record whose first segment is at `from` or after it.
bool StartValue(DRubricTable* table, const std::vector<Segment>& segments, const std::string& from,
                unsigned char* key, Failure& failure) {
  std::vector<unsigned char> record(table->GetRecordLength() + BTRV_MAX_KEY_LENGTH, 0);
  unsigned long offset = 0;
  unsigned short element = 0;
  DVariable* variable = VIxBtrvFile::GetVariable(table, segments[0].position - 1, offset, element);
  std::vector<unsigned char> bytes;
  if (variable == nullptr || !BytesOf(*variable, from, bytes)) {
    failure = {kUsage, "--from " + from + " is not a value of the key's first variable" +
                           (variable != nullptr ? " " + TerminalOf(variable->GetDDFName()) : std::string())};
    return false;
  }
  std::memcpy(record.data() + variable->GetOffset() + element * variable->GetSize(), bytes.data(), bytes.size());
  unsigned filled = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    if (filled + segment.length > BTRV_MAX_KEY_LENGTH || segment.position - 1 + segment.length > record.size())
      break;
    if (i > 0 && (segment.flags & BTRV_KEY_DESCENDING) != 0) {
      PutGreatest(segment, key + filled);
    } else {
      std::memcpy(key + filled, record.data() + segment.position - 1, segment.length);
    }
    filled += segment.length;
  }
  return true;
}

}  // namespace

int RunScan(const Output& out, const std::string& dir, const std::string& name, int key,
            const std::optional<std::string>& from, unsigned limit) {
  Dossier dossier;
  Failure failure;
  DRubricTable* table = nullptr;
  if (!dossier.Open(dir, failure) || (table = dossier.Table(name, failure)) == nullptr) return out.Fail(failure);
  const std::string path = DataFileOf(table);
  EngineFile file(path);
  std::vector<Segment> segments;
  if (short status = file.Open(BTRV_OPEN_READ_ONLY))
    return out.Fail({kFailure, EngineFailure("Open", path, status)});
  if (short status = SegmentsOf(file, key, segments))
    return out.Fail({kFailure, EngineFailure("Stat", path, status)});
  if (segments.empty()) return out.Fail({kUsage, path + " has no key " + std::to_string(key)});
  if (from && !StartValue(table, segments, *from, file.Key(), failure)) return out.Fail(failure);

  Json records = Json::Array();
  std::vector<unsigned char> record;
  short status = file.Get(from ? BTRV_OP_GET_GREATER_OR_EQUAL : BTRV_OP_GET_FIRST, record, key);
  for (unsigned count = 0; status == 0 && (limit == 0 || count < limit); ++count) {
    if (out.IsJson()) {
      records.Push(RecordJson(table, record.data(), record.size()));
    } else {
      out.Line(RecordText(table, record.data(), record.size()));
    }
    if (limit != 0 && count + 1 == limit) break;
    status = file.Get(BTRV_OP_GET_NEXT, record, key);
  }
  if (status != 0 && status != BTRV_STATUS_END_OF_FILE && status != BTRV_STATUS_KEY_NOT_FOUND) {
    return out.Fail({kFailure, EngineFailure("Reading", path, status)});
  }
  if (out.IsJson()) out.Document(Json::Object().Set("records", records));
  return kSuccess;
}
