// vix explain: how VIxIndexer::Get would answer a request, and what its background build
// would do, computed with the library's own classes and rules, changing nothing.
//
// The road is Get's (indexing/VIxIndexer.h): the dictionary's indexes; the file's lock; the
// stamp file (opened as Get opens it, for a moment, and closed unchanged); the file's keys;
// the folder for a large file. Then the worker's: the number the new key gets (the file's
// keys, and the dictionary's numbers the file does not use yet), the room its segments need,
// and the custom keys it would drop, chosen one by one by the stamp file's eviction choice
// (VIxIndexStamp::GetOldestIndex: the one used longest ago, at least a day ago, never a
// system index) until the new key fits; none when even all of them would not make room
// (code 7).
//
// Whether the folder could be had alone is read from the opener records of the dossier
// (DDicoOpeners): another process listed there refuses it. Taking it for a moment to find out
// would refuse every other process's open meanwhile.
#include <unistd.h>

#include <optional>

#include "coordination/VIxDicoLock.h"
#include "coordination/VIxIndexStamp.h"
#include "indexing/VIxIndexCopy.h"
#include "indexing/VIxKeyNumbering.h"
#include "model/VIxError.h"
#include "model/VIxIndexSet.h"
#include "platform/dictionary/DDicoOpeners.h"
#include "platform/dictionary/DRubricTable.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxReadDico.h"
#include "tools/vix/Commands.h"
#include "tools/vix/StampLines.h"
#include "tools/vix/Text.h"

namespace {

// A file of more than this many records is built only with the folder held alone.
constexpr unsigned long kLargeFile = 50000;

struct Holder {
  Chaine machine;
  Chaine user;
};

struct Evicted {
  VIxIndex index;
  VTimeStamp lastUsed;
};

struct Explanation {
  const char* answer = nullptr;  // "dictionary", "file", "build"; null when it cannot be told
  std::optional<VIxIndex> key;   // the key that answers, or the one a build makes
  const char* relation = nullptr;
  std::vector<Evicted> evict;
  VIxError::eCode code = VIxError::eNoError;
  int status = 0;
  bool needsFolder = false;
  bool stampsReset = false;
  std::vector<Holder> folderHeldBy;
  std::optional<Holder> lockedBy;
  unsigned long records = 0;
  unsigned int segmentsUsed = 0;
  unsigned short segmentsRoom = 0;

  // The first code on Get's road wins: a later step never runs once one fails.
  void Fail(VIxError::eCode failed, int engineStatus = 0) {
    if (code != VIxError::eNoError) return;
    code = failed;
    status = engineStatus;
  }
};

// The other processes that have the dossier open: while any does, the folder cannot be had.
std::vector<Holder> OtherOpeners(const std::string& folder) {
  std::vector<DDicoOpener> openers;
  DDicoOpeners::List(folder.c_str(), openers);
  std::vector<Holder> others;
  for (const DDicoOpener& opener : openers) {
    if (opener.processId != static_cast<unsigned long>(getpid())) others.push_back({opener.machine, opener.user});
  }
  return others;
}

// The worker's room: the custom keys it drops, oldest first, until `wanted` fits.
void PlanRoom(const VIxIndexSet& file, const VIxIndex& wanted, VIxIndexStamp& stamp, const std::string& dataFile,
              Explanation& plan) {
  if (file.SegmentsCount() + wanted.Count() <= plan.segmentsRoom) return;
  const std::vector<StampLine> lines = ReadStampLines(dataFile);
  VIxIndexSet kept = file;
  VIxIndex oldest;
  while (kept.SegmentsCount() + wanted.Count() > plan.segmentsRoom && !plan.stampsReset &&
         stamp.GetOldestIndex(oldest, kept)) {
    const StampLine* line = FindStamp(lines, oldest.Encode());
    plan.evict.push_back({oldest, line != nullptr ? line->when : VTimeStamp()});
    kept.Drop(oldest);
  }
  if (kept.SegmentsCount() + wanted.Count() > plan.segmentsRoom) {
    plan.evict.clear();
    plan.Fail(VIxError::eTooManyIndexes);
  }
}

void PlanBuild(VIxBtrvFile& file, const VIxIndexSet& keys, const VIxIndexSet& known, const VIxIndex& request,
               VIxIndexStamp& stamp, Explanation& plan) {
  plan.answer = "build";
  if (plan.records > kLargeFile) {
    plan.needsFolder = true;
    if (!plan.folderHeldBy.empty()) plan.Fail(VIxError::eExclusiveAccess);
  }
  VIxIndex wanted = VIxIndexCopy(request);
  VIxIndexSet numbered;
  numbered.Add(wanted);
  numbered.SetMandatoryFrom(known);
  numbered.AffectKeyNumbersFrom(VIxKeyNumbering(keys, known));
  wanted.SetKeyNumber(numbered.FromPos(0).KeyNumber());
  plan.key = wanted;
  if (keys.ExistsSameAs(wanted) == nullptr) PlanRoom(keys, wanted, stamp, std::string(file.PathName()), plan);
}

Explanation Explain(Dossier& dossier, DRubricTable* table, const VIxIndex& request) {
  Explanation plan;
  VIxIndexSet known;
  VIxReadDico(table).Read(known);
  plan.folderHeldBy = OtherOpeners(dossier.Folder());
  VIxLock::LockInfos holder;
  if (VIxDicoLock(&dossier.Handler()).GetLockInfos(table, holder))
    plan.lockedBy = Holder{holder.machine, holder.user};
  if (const VIxIndex* covering = known.ExistsStrongerThan(request)) {
    plan.answer = "dictionary";
    plan.key = *covering;
    plan.relation = covering->IsSameAs(request) ? "same" : "stronger";
    return plan;
  }
  if (plan.lockedBy) plan.Fail(VIxError::eIndexLocked);

  VIxBtrvFile file(table, "", "");
  VIxIndexStamp stamp(file.PathName());
  if (!stamp.IsOpen()) plan.Fail(VIxError::eAlreadyIndexing);
  if (stamp.IsOpen() && !stamp.IsValid()) {
    plan.needsFolder = true;
    // Get takes the folder, and erases every stamp, before it reads the file.
    if (!plan.folderHeldBy.empty()) plan.Fail(VIxError::eAlreadyIndexing);
    plan.stampsReset = true;
  }
  VIxIndexSet keys;
  if (!file.Read(keys)) {
    plan.Fail(VIxError::eBtrvRead, file.GetLastError());
    return plan;
  }
  keys.SetMandatoryFrom(known);
  plan.records = file.GetRecordCount();
  plan.segmentsUsed = keys.SegmentsCount();
  plan.segmentsRoom = file.GetMaxSegmentCount();
  if (const VIxIndex* covering = keys.ExistsStrongerThan(request)) {
    plan.answer = "file";
    plan.key = *covering;
    plan.relation = covering->IsSameAs(request) ? "same" : "stronger";
    return plan;
  }
  PlanBuild(file, keys, known, request, stamp, plan);
  return plan;
}

Json HolderJson(const Holder& holder) {
  return Json::Object()
      .Set("machine", Json::String(Utf8Of(holder.machine)))
      .Set("user", Json::String(Utf8Of(holder.user)));
}

Json Document(const Explanation& plan) {
  Json evict = Json::Array();
  for (const Evicted& key : plan.evict) {
    evict.Push(Json::Object()
                   .Set("number", Json::Number(std::int64_t{key.index.KeyNumber()}))
                   .Set("text", Json::String(Utf8Of(key.index.Encode())))
                   .Set("last_used", TimeJson(key.lastUsed)));
  }
  Json heldBy = Json::Array();
  for (const Holder& holder : plan.folderHeldBy) heldBy.Push(HolderJson(holder));
  const bool built = plan.answer != nullptr && std::string(plan.answer) == "build";
  const VIxError error(plan.code, plan.status);
  return Json::Object()
      .Set("answer", plan.answer != nullptr ? Json::String(plan.answer) : Json())
      .Set("key", plan.key && !built ? Json::Number(std::int64_t{plan.key->KeyNumber()}) : Json())
      .Set("text", plan.key ? Json::String(Utf8Of(plan.key->Encode())) : Json())
      .Set("relation", plan.relation != nullptr ? Json::String(plan.relation) : Json())
      .Set("new_key", plan.key && built ? Json::Number(std::int64_t{plan.key->KeyNumber()}) : Json())
      .Set("evict", evict)
      .Set("code", Json::Number(std::int64_t{plan.code}))
      .Set("message", plan.code != VIxError::eNoError ? Json::String(Utf8Of(error.Msg())) : Json())
      .Set("needs_folder", Json::Bool(plan.needsFolder))
      .Set("folder_held_by", heldBy)
      .Set("locked_by", plan.lockedBy ? HolderJson(*plan.lockedBy) : Json())
      .Set("stamps_reset", Json::Bool(plan.stampsReset))
      .Set("records", Json::Number(static_cast<std::int64_t>(plan.records)))
      .Set("segments_used", Json::Number(std::int64_t{plan.segmentsUsed}))
      .Set("segments_room", Json::Number(std::int64_t{plan.segmentsRoom}));
}

std::string HolderText(const Holder& holder) {
  return TerminalOf(holder.machine) + " (user " + TerminalOf(holder.user) + ")";
}

void PrintText(const Output& out, const std::string& file, const Explanation& plan) {
  const std::string answer = plan.answer == nullptr ? "" : plan.answer;
  if (answer == "dictionary" || answer == "file") {
    out.Line("answered at once by " + answer + " key " + std::to_string(plan.key->KeyNumber()) + " " +
             TerminalOf(plan.key->Encode()) + " (" + plan.relation + ")");
  } else if (answer == "build") {
    out.Line("built in the background as key " + std::to_string(plan.key->KeyNumber()) + " of " + file + " (" +
             std::to_string(plan.records) + " records; " + std::to_string(plan.segmentsUsed) + " of " +
             std::to_string(plan.segmentsRoom) + " key segments used, " + std::to_string(plan.key->Count()) +
             " more needed)");
    for (const Evicted& key : plan.evict) {
      out.Line("  drops custom key " + std::to_string(key.index.KeyNumber()) + " " + TerminalOf(key.index.Encode()) +
               ", last used " + TimeText(key.lastUsed));
    }
  }
  if (plan.stampsReset) out.Line("the stamp file holds a stamp from a clock ahead: its stamps would be erased");
  if (plan.needsFolder) {
    std::string holders;
    for (const Holder& holder : plan.folderHeldBy) holders += (holders.empty() ? "" : ", ") + HolderText(holder);
    out.Line("needs the dossier alone; other processes that have it open: " + (holders.empty() ? "none" : holders));
  }
  out.Line("index lock: " + (plan.lockedBy ? "held by " + HolderText(*plan.lockedBy) : std::string("free")));
  if (plan.code != VIxError::eNoError) {
    out.Line(out.Paint("the request would get code " + std::to_string(plan.code), "1;31") + ": " +
             TerminalOf(VIxError(plan.code, plan.status).Msg()));
  }
}

}  // namespace

int RunExplain(const Output& out, const std::string& dir, const std::string& name, const std::string& text) {
  Dossier dossier;
  Failure failure;
  VIxIndex request;
  DRubricTable* table = nullptr;
  if (!dossier.Open(dir, failure) || (table = dossier.Table(name, failure)) == nullptr ||
      !dossier.Request(table, text, request, failure)) {
    return out.Fail(failure);
  }
  const Explanation plan = Explain(dossier, table, request);
  if (out.IsJson()) {
    out.Document(Document(plan));
  } else {
    PrintText(out, DataFileOf(table), plan);
  }
  return kSuccess;
}
