// The listings: keys of a data file, stamp lines, held index locks, openers of the dossier.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "coordination/VIxDicoLock.h"
#include "model/VIxError.h"
#include "model/VIxIndexSet.h"
#include "platform/dictionary/DDicoOpeners.h"
#include "platform/dictionary/DRubricTable.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxPath.h"
#include "sources/VIxReadDico.h"
#include "tools/vix/Commands.h"
#include "tools/vix/StampLines.h"
#include "tools/vix/Text.h"

namespace {

// The table named on the command line, in its open dossier.
struct TableAt {
  // `table` comes from this dossier, so the two are kept in one object and go out of scope
  // together.
  Dossier dossier;
  DRubricTable* table = nullptr;

  // Stops at the first step that fails, with the reason left in `failure`. True means that `table`
  // is not null, which RunKeys relies on when it uses at.table without another check.
  bool Open(const std::string& dir, const std::string& name, Failure& failure) {
    return dossier.Open(dir, failure) && (table = dossier.Table(name, failure)) != nullptr;
  }
};

// A file's modification time (the lock file's: when its holder took it).
VTimeStamp ModificationTime(const std::string& path) {
  struct stat status {};
  // A file that cannot be examined, for instance a lock file removed in the meantime, gives a
  // default VTimeStamp rather than an error, so the caller still prints its row.
  if (::stat(path.c_str(), &status) != 0) return VTimeStamp();
  return TimeOfUnixSeconds(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

}  // namespace

// Joins three sources: the keys that the data file holds, the indexes that the dictionary knows,
// and the stamp lines. The file's keys drive the listing, so an index found only in the dictionary
// or only in a stamp line gets no row.
int RunKeys(const Output& out, const std::string& dir, const std::string& name) {
  TableAt at;
  Failure failure;
  if (!at.Open(dir, name, failure)) return out.Fail(failure);
  VIxBtrvFile file(at.table, "", "");
  VIxIndexSet keys;
  if (!file.Read(keys)) {
    const VIxError error(VIxError::eBtrvRead, file.GetLastError());
    return out.Fail({kFailure, DataFileOf(at.table) + ": " + TerminalOf(error.Msg())});
  }
  // `known` serves twice: SetMandatoryFrom marks the file's keys from it, which decides "system"
  // or "custom" below, and ExistsSameAs looks each key up in it. It must therefore be filled
  // before the loop.
  VIxIndexSet known;
  VIxReadDico(at.table).Read(known);
  keys.SetMandatoryFrom(known);
  const std::vector<StampLine> stamps = ReadStampLines(DataFileOf(at.table));

  Json list = Json::Array();
  std::string rows;
  // `i` is only a position in the set; the number shown is the key's own KeyNumber.
  for (unsigned int i = 0; i < keys.Count(); ++i) {
    const VIxIndex& key = keys.FromPos(i);
    // Stamps are matched by the index's encoded text. A key without a stamp line keeps the default
    // time.
    const StampLine* stamp = FindStamp(stamps, key.Encode());
    const VTimeStamp used = stamp != nullptr ? stamp->when : VTimeStamp();
    const bool inDictionary = known.ExistsSameAs(key) != nullptr;
    list.Push(Json::Object()
                  .Set("number", Json::Number(std::int64_t{key.KeyNumber()}))
                  .Set("text", Json::String(Utf8Of(key.Encode())))
                  .Set("kind", Json::String(key.IsMandatory() ? "system" : "custom"))
                  .Set("dictionary", Json::Bool(inDictionary))
                  .Set("last_used", TimeJson(used)));
    // Five columns and two spaces match the width of "  key  " in the heading, as 8, 12 and 22
    // match the columns after it: key 3 starts its row with "    3  ". Sixteen bytes hold the
    // longest int, 11 characters, and the final null.
    char number[16];
    std::snprintf(number, sizeof number, "%5d", key.KeyNumber());
    // Each row starts with its line break because all the rows are appended to the heading in a
    // single Line call. With no key, the heading stands alone.
    rows += std::string("\n") + number + "  " + Padded(key.IsMandatory() ? "system" : "custom", 8) +
            Padded(inDictionary ? "yes" : "no", 12) + Padded(TimeText(used), 22) + TerminalOf(key.Encode());
  }
  const unsigned long records = file.GetRecordCount();
  const unsigned short room = file.GetMaxSegmentCount();
  if (out.IsJson()) {
    out.Document(Json::Object()
                     .Set("table", Json::String(TableName(at.table)))
                     .Set("file", Json::String(DataFileOf(at.table)))
                     .Set("records", Json::Number(static_cast<std::int64_t>(records)))
                     .Set("segments_used", Json::Number(std::int64_t{keys.SegmentsCount()}))
                     .Set("segments_room", Json::Number(std::int64_t{room}))
                     .Set("keys", list));
  } else {
    out.Line(TerminalOf(at.table->GetDDFName()) + "  " + DataFileOf(at.table) + "  " + std::to_string(records) +
             " records, " + std::to_string(keys.SegmentsCount()) + " of " + std::to_string(room) +
             " key segments used");
    out.Line("  key  kind    dictionary  last used             index" + rows);
  }
  return kSuccess;
}

int RunStamps(const Output& out, const std::string& dir, const std::string& name) {
  Dossier dossier;
  Failure failure;
  if (!dossier.Open(dir, failure)) return out.Fail(failure);
  std::vector<DRubricTable*> tables = dossier.Tables();
  // An empty name means all the dossier's tables, since TABLE is optional for this command. A
  // given name narrows the list to that table, or ends the run with the failure that Table
  // reports.
  if (!name.empty()) {
    DRubricTable* table = dossier.Table(name, failure);
    if (table == nullptr) return out.Fail(failure);
    tables = {table};
  }
  // Taken once, so that the stamps of all tables are measured against the same instant.
  const VTimeStamp now = Now();
  Json list = Json::Array();
  bool future = false;
  for (DRubricTable* table : tables) {
    for (const StampLine& line : ReadStampLines(DataFileOf(table))) {
      // A null time is a value that could not be read, so it does not count as lying in the
      // future. `future` remembers across all tables whether the warning is due.
      const bool ahead = !line.when.IsNull() && IsInTheFuture(line.when, now);
      future = future || ahead;
      // Computed for a null time too, but both forms of output test IsNull before they use it:
      // JSON then gets a null age, and the text shows the raw value.
      const std::int64_t days = AgeInDays(line.when, now);
      list.Push(Json::Object()
                    .Set("table", Json::String(TableName(table)))
                    .Set("index", Json::String(Utf8Of(line.index)))
                    .Set("last_used", TimeJson(line.when))
                    .Set("age_days", line.when.IsNull() ? Json() : Json::Number(days))
                    .Set("future", Json::Bool(ahead)));
      if (out.IsJson()) continue;
      std::string age = line.when.IsNull() ? "unreadable (" + TerminalOf(line.value) + "): the oldest of all"
                                           : std::to_string(days) + (days == 1 || days == -1 ? " day" : " days");
      // The age is the last column and is not padded, so what Paint adds cannot shift the
      // alignment.
      if (ahead) age = out.Paint(age + "  IN THE FUTURE", "1;31");
      out.Line(Padded(TerminalOf(table->GetDDFName()), 10) + Padded(TerminalOf(line.index), 24) +
               Padded(TimeText(line.when), 22) + age);
    }
  }
  // JSON output is one document even with no stamp, its array then being empty. The text form
  // recognises that case by the array's written form, "[]", as Json offers no count.
  if (out.IsJson()) {
    out.Document(Json::Object().Set("stamps", list));
  } else if (list.Write() == "[]") {
    out.Line("no stamp line");
  } else if (future) {
    out.Line(out.Paint(
        "warning: a stamp lies in the future: a machine of the network has a clock ahead of this one. Until a "
        "process that has the dossier alone erases that file's stamps, none is written there and none drives "
        "an eviction (code 6 or 8 while the folder cannot be had).",
        "1;33"));
  }
  return kSuccess;
}

int RunLocks(const Output& out, const std::string& dir) {
  Dossier dossier;
  Failure failure;
  if (!dossier.Open(dir, failure)) return out.Fail(failure);
  // One snapshot of the held locks, looked up by table below. A lock taken or let go during the
  // loop does not change which rows are listed.
  const VIxDicoLock::LockMap held = VIxDicoLock(&dossier.Handler()).GetLockInfos();
  Json list = Json::Array();
  for (DRubricTable* table : dossier.Tables()) {
    const VIxLock::LockInfos* holder = held.Lookup(table);
    if (holder == nullptr) continue;
    const std::string file = DataFileOf(table);
    // The time is read from the lock file after the snapshot. If that file is gone by then, the
    // row is still listed, with a default time.
    const VTimeStamp since = ModificationTime(static_cast<const char*>(VIxPath::LockFileOf(file.c_str())));
    list.Push(Json::Object()
                  .Set("table", Json::String(TableName(table)))
                  .Set("file", Json::String(file))
                  .Set("machine", Json::String(Utf8Of(holder->machine)))
                  .Set("user", Json::String(Utf8Of(holder->user)))
                  .Set("since", TimeJson(since)));
    if (!out.IsJson()) {
      // No names: what lies at the lock path cannot be read (docs/coordination.md says how to
      // clear it), or its holder wrote none.
      const bool named = !holder->machine.IsEmpty() || !holder->user.IsEmpty();
      // One of the two names is enough: a holder with machine PC1 and no user is shown as "PC1,
      // user " followed by nothing, and only two empty names give the unknown holder.
      const std::string who = named ? TerminalOf(holder->machine) + ", user " + TerminalOf(holder->user)
                                    : std::string("an unknown holder");
      out.Line(Padded(TerminalOf(table->GetDDFName()), 10) + "held by " + who + ", since " + TimeText(since) +
               "  (" + file + ")");
    }
  }
  if (out.IsJson()) {
    out.Document(Json::Object().Set("locks", list));
  } else if (list.Write() == "[]") {
    out.Line("no index lock of the dossier is held");
  }
  return kSuccess;
}

// Unlike the other listings, this one opens no Dossier: the openers are listed from the folder's
// path alone.
int RunWho(const Output& out, const std::string& dir) {
  std::error_code ignored;
  // The overload with an error code does not throw for a folder that cannot be reached; it answers
  // false, so that case ends in the same message as a missing dictionary.
  if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / DDicoHandler::kFileName, ignored)) {
    return out.Fail({kFailure, dir + ": no dossier here (no " + DDicoHandler::kFileName + ")"});
  }
  std::vector<DDicoOpener> openers;
  Chaine error;
  if (!DDicoOpeners::List(dir.c_str(), openers, &error)) return out.Fail({kFailure, TerminalOf(error)});
  Json list = Json::Array();
  for (const DDicoOpener& opener : openers) {
    list.Push(OpenerJson(opener));
    if (!out.IsJson()) {
      out.Line(Padded(TerminalOf(opener.machine), 16) + Padded(TerminalOf(opener.user), 16) + "process " +
               Padded(std::to_string(opener.processId), 9) + "since " + TimeText(opener.since));
    }
  }
  if (out.IsJson()) {
    out.Document(Json::Object().Set("holders", list));
  } else if (openers.empty()) {
    out.Line("nobody has the dossier open");
  }
  return kSuccess;
}
