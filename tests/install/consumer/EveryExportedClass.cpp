// Every class and function that an installed shared module exports, touched once from a
// program built against the installed tree: one row per class, each a call through the
// installed headers whose result is checked. A class that an installed header declares but
// the module does not export fails the link here (check-exports.sh finds what no row calls).
// Exits 0 when every row gave what it should, else 1 after naming the rows that did not.
//
//   vormak-every-class <empty folder>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "coordination/VIxDicoLock.h"
#include "coordination/VIxIndexStamp.h"
#include "coordination/VIxLock.h"
#include "foundation/Chaine.h"
#include "foundation/PUniqueNT.h"
#include "foundation/Utf8.h"
#include "indexing/VIxINotify.h"
#include "indexing/VIxIndexer.h"
#include "indexing/VIxManager.h"
#include "model/VIxError.h"
#include "model/VIxIEncodable.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "model/VIxSegment.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDico.h"
#include "platform/dictionary/DDicoBase.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubric.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"
#include "platform/dictionary/DSegmentAttached.h"
#include "platform/dictionary/DVariable.h"
#include "platform/utils/CommonTablesPath.h"
#include "platform/utils/VIniFile.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxDescriptor.h"
#include "sources/VIxIRead.h"
#include "sources/VIxIStore.h"
#include "sources/VIxIndexBuilder.h"
#include "sources/VIxPath.h"
#include "sources/VIxReadDico.h"

#include "ConsumerDossier.h"

namespace {

constexpr const char* kProgram = "vormak-every-class";

// The opened dossier of ConsumerDossier.h that the rows work on.
struct Dossier {
  // Taken from the command line as given. File appends a slash and a name to it, so the rows name
  // their files relative to this folder.
  std::string folder;
  DDicoHandler handler;
  // Null until OpenDossier has found CLIENTS. The rows dereference it without a test, so they may
  // run only after OpenDossier has returned true.
  DRubricTable* table = nullptr;

  DKey* Key(int number) const { return table->GetKey(number); }
  std::string File(const char* name) const { return folder + "/" + name; }
};

// Starts with both flags off, because a text without %% leaves the flags as they were: "CODE"
// gives an index without duplicates that cannot be modified, and "CODE%%D" turns duplicates on.
VIxIndex IndexFromText(const char* text) {
  VIxIndex index(false, false);
  index.Decode(text);
  return index;
}

// A client that counts what reaches it.
struct Client : VIxINotify {
  void OnError(const VIxError&) override { ++errors; }
  void OnDone(const VIxIndex& index) override {
    ++done;
    key = index.KeyNumber();
  }
  int errors = 0;
  int done = 0;
  // Starts at -1 because 0 is a real key number, the one the VIxIndexer row expects.
  int key = -1;
};

// The lambdas capture nothing, so they convert to plain function pointers; what a row needs must
// come through the Dossier or be made inside the row.
struct Row {
  const char* what;
  bool (*touch)(Dossier&);
};

// Order matters: the DDicoHandler row opens the folder that the DDicoBuilder row saved, and the
// VIxDicoLock row counts exactly one lock, so the VIxLock row must have released its own. A failed
// row does not stop the later ones, so one cause can name two rows.
const Row kRows[] = {
    // The system: model.
    {"VIxSegment",
     [](Dossier&) {
       VIxSegment segment;
       // The minus makes the segment descending and {10} sets the buffer size; Encode must then
       // give back the whole text, star included.
       return segment.Decode("-CITY{10}*") && segment.Descending() && segment.BufferSize() == 10 &&
              segment.Encode() == "-CITY{10}*";
     }},
    {"VIxIEncodable",
     [](Dossier&) {
       VIxSegment segment;
       // Both calls go through a reference to the interface, so the row depends on VIxIEncodable
       // and not just on the class behind it.
       VIxIEncodable& encodable = segment;
       return encodable.Decode("CODE") && encodable.Encode() == "CODE";
     }},
    {"VIxIndex",
     [](Dossier&) {
       const VIxIndex index = IndexFromText("CODE,-CITY%%D");
       // D turns duplicates on and the absent M leaves modification off. With equal flags, the
       // index is stronger than "CODE%%D" because CODE is its first segment.
       return index.Count() == 2 && index.CanHaveDuplicates() && !index.CanModify() &&
              index.IsStrongerThan(IndexFromText("CODE%%D"));
     }},
    {"VIxIndexSet",
     [](Dossier&) {
       VIxIndexSet set;
       set.Add(IndexFromText("CODE"));
       set.Add(IndexFromText("CITY%%D"));
       // With the same segment, an index that cannot be modified is stronger than a modifiable
       // one, so CITY%%D answers for CITY%%DM. Comparing addresses shows that the result points at
       // the element held in the set, not at a copy; without a match it is null.
       return set.Count() == 2 && set.ExistsStrongerThan(IndexFromText("CITY%%DM")) == &set.FromPos(1) &&
              set.ExistsStrongerThan(IndexFromText("NAME%%DM")) == nullptr;
     }},
    {"VIxError",
     [](Dossier&) {
       return VIxError(VIxError::eNoError, 0).Msg().IsEmpty() &&
              !Utf8Of(VIxError(VIxError::eSystemIndex, 0).Msg()).empty();
     }},
    // The system: sources.
    {"VIxPath",
     [](Dossier& dossier) {
       return VIxPath::Directory("/srv/CO1/CLIENTS.DAT") == "/srv/CO1/" &&
              VIxPath::WithExtension("/srv/CO1/CLIENTS.DAT", ".ilk") == "/srv/CO1/CLIENTS.ilk" &&
              VIxPath::DataFilePath(dossier.table) == VIxPath::Join(dossier.handler.GetPath(), "CLIENTS.DAT");
     }},
    {"VIxBtrvFile",
     [](Dossier& dossier) {
       VIxBtrvFile file(dossier.table, "", "");
       VIxIndexSet keys;
       // The data file has the single key CODE, although the dictionary gives two keys for the
       // same table (see the VIxReadDico row). The result must come from the file.
       return file.Read(keys) && keys.Count() == 1 && keys.FromPos(0).Encode() == "CODE" &&
              file.GetRecordCount() == 2;
     }},
    {"VIxIRead",
     [](Dossier& dossier) {
       const VIxBtrvFile file(dossier.table, "", "");
       const VIxIRead& source = file;
       VIxIndexSet keys;
       return source.Read(keys) && keys.Count() == 1;
     }},
    {"VIxDescriptor",
     [](Dossier& dossier) {
       VIxDescriptor descriptor(dossier.File("CLIENTS.ind").c_str());
       VIxIndexSet written;
       written.Add(IndexFromText("CITY%%D"));
       VIxIndexSet read;
       return descriptor.Store(written) && descriptor.Read(read) && read == written;
     }},
    {"VIxIStore",
     [](Dossier& dossier) {
       VIxDescriptor descriptor(dossier.File("other.ind").c_str());
       // Written through the interface and read back through the concrete class. The file name
       // differs from the one in the VIxDescriptor row, so neither row can pass on what the other
       // stored.
       VIxIStore& sink = descriptor;
       VIxIndexSet set;
       set.Add(IndexFromText("CODE"));
       VIxIndexSet read;
       return sink.Store(set) && descriptor.Read(read) && read.Count() == 1;
     }},
    {"VIxReadDico",
     [](Dossier& dossier) {
       VIxIndexSet keys;
       return VIxReadDico(dossier.table).Read(keys) && keys.Count() == 2 && keys.FromPos(1).Encode() == "CITY%%D";
     }},
    {"VIxIndexBuilder",
     [](Dossier& dossier) {
       VIxIndexBuilder builder(dossier.table, 255);
       PUniqueNT<Chaine> names;
       names.Add("CODE");
       builder.SetTemplate(names, 4);
       const VIxIndex index = builder.Build(Chaine("CITY"));
       // The requested column comes first and the template column CODE follows. Both get a star,
       // and the index gets both flag marks.
       return index.Encode() == "CITY*,CODE*%%DM";
     }},
    // The system: coordination.
    {"VIxLock",
     [](Dossier& dossier) {
       VIxLock lock(dossier.File("CLIENTS.DAT").c_str());
       VIxLock other(dossier.File("CLIENTS.DAT").c_str());
       VIxLock::LockInfos holder;
       // Two lock objects on one file compete even within one process: while the first holds the
       // lock, the second must be refused and yet be able to tell who holds it.
       const bool held = lock.Lock() && lock.IsLockedByMe() && !other.Lock() && other.GetLockerId(holder) &&
                         !holder.machine.IsEmpty();
       // Must come before the return, which checks through the other object that the lock is
       // really gone.
       lock.Unlock();
       return held && !other.IsLockedByAnyone();
     }},
    {"VIxDicoLock",
     [](Dossier& dossier) {
       // Built before the lock is taken and asked again after its release, so its answers must
       // follow the present state and not that of its construction.
       const VIxDicoLock locks(&dossier.handler);
       VIxLock lock(VIxPath::DataFilePath(dossier.table));
       const bool seen = lock.Lock() && locks.ExistsOneLock(dossier.table) && locks.GetLockInfos().Count() == 1;
       lock.Unlock();
       return seen && !locks.ExistsOneLock();
     }},
    {"VIxIndexStamp",
     [](Dossier& dossier) {
       const VIxIndex index = IndexFromText("CITY%%D");
       {
         // The inner block ends the life of the stamp before CLIENTS.ist is opened again below as
         // an ini file. Close is called by hand because its result counts for the row.
         VIxIndexStamp stamp(VIxPath::DataFilePath(dossier.table));
         if (!stamp.IsOpen() || !stamp.IsValid()) return false;
         stamp.SetStamp(index);
         if (!stamp.Close()) return false;
       }
       VIniFile file(dossier.File("CLIENTS.ist").c_str());
       const bool stamped = file.Open(true, true) && file.Section("Stamp").HasLine(index.Encode());
       file.Close();
       return stamped;
     }},
    // The system: indexing.
    {"VIxINotify, VIxIndexer",
     [](Dossier& dossier) {
       Client client;
       VIxIndexer indexer(&client, dossier.table, "", "");
       // OnDone must have arrived by the time Get returns, as the counter is read straight
       // afterwards. CODE is already key 0 of the data file, hence the expected key number.
       indexer.Get(IndexFromText("CODE"));
       return client.done == 1 && client.key == 0 &&
              indexer.Drop(IndexFromText("CODE")).Code() == VIxError::eSystemIndex;
     }},
    {"VIxManager",
     [](Dossier&) {
       // Notify on its own must not leave the manager running.
       VIxManager::Default().Notify();
       return !VIxManager::Default().IsRunning();
     }},
    // The dictionary library.
    {"DDicoBuilder",
     [](Dossier& dossier) {
       DDicoBuilder builder;
       builder.AddRubric("NOTES");
       // create_directory returns false when the folder exists already, so a second run in the
       // same folder fails here; this is one reason why the program wants an empty folder. Other
       // failures throw.
       return std::filesystem::create_directory(dossier.File("second")) &&
              builder.Save(dossier.File("second").c_str());
     }},
    {"DDicoHandler",
     [](Dossier& dossier) {
       DDicoHandler second;
       // Opens what the DDicoBuilder row saved. Closing this second handler must leave the first
       // one open, since the remaining rows still use it.
       const bool opened = second.Open(dossier.File("second").c_str()) && second.IsOpen();
       second.Close();
       return opened && !second.IsOpen() && dossier.handler.IsOpen();
     }},
    {"DDico",
     [](Dossier& dossier) {
       DDico& dico = dossier.handler.m_Dico;
       // Positions count from 1, so 0 gives null, and FindRubric ignores case: "clients" finds
       // CLIENTS.
       return dico.EnumRubrics(1) == dico.FindRubric("clients") && dico.EnumRubrics(0) == nullptr;
     }},
    {"DDicoBase, DRubric",
     [](Dossier& dossier) {
       const DRubric* rubric = dossier.table;
       const DDicoBase* base = rubric;
       return base->GetDDFName() == "CLIENTS" && dossier.handler.FindItem(base->GetIdentifier()) == dossier.table;
     }},
    {"DRubricTable",
     [](Dossier& dossier) {
       // CString on the left makes this a comparison of text, even if GetFileName gives a plain
       // character pointer.
       return dossier.table->GetRecordLength() == consumer::kRecordLength &&
              CString("CLIENTS.DAT") == dossier.table->GetFileName() && dossier.table->GetKeys() != nullptr;
     }},
    {"DVariable",
     [](Dossier& dossier) {
       const DVariable* city = dossier.table->FindVariable("CITY");
       // CITY follows the 8 bytes of CODE, so it takes bytes 8 to 31 of the record.
       return city != nullptr && city->GetOffset() == 8 && city->GetSize() == 24 &&
              city->GetTable() == dossier.table;
     }},
    {"DKey",
     [](Dossier& dossier) {
       return dossier.Key(1) != nullptr && dossier.Key(1)->GetKeyNumber() == 1 &&
              (dossier.Key(1)->m_wFlags & DKey::kDuplicates) != 0 && dossier.Key(1)->GetTable() == dossier.table;
     }},
    {"DSegment",
     [](Dossier& dossier) {
       // The cast gives null when the first child is of another class, which fails the row before
       // the pointer is used.
       auto* segment = dynamic_cast<DSegment*>(dossier.Key(0)->GetFirstChild(eDicoBrowseChildren));
       return segment != nullptr && segment->GetPosition() == 0 && segment->GetSize() == 8 &&
              segment->GetKey() == dossier.Key(0);
     }},
    {"DSegmentAttached",
     [](Dossier& dossier) {
       auto* segment = dynamic_cast<DSegmentAttached*>(dossier.Key(1)->GetFirstChild(eDicoBrowseChildren));
       return segment != nullptr && segment->GetAttachedVariable() == dossier.table->FindVariable("CITY") &&
              segment->GetPosition() == 8;
     }},
    // The utility library.
    {"VIniFile",
     [](Dossier& dossier) {
       const Chaine path = dossier.File("settings.ini").c_str();
       VIniFile writer(path);
       if (!writer.Open(false, false)) return false;
       writer.Section("Window").NamedLine("Width") = "640";
       // The writer has to be closed before the reader opens the same path, so that the value read
       // comes from the file and not from the writer's memory.
       if (!writer.Close()) return false;
       VIniFile reader(path);
       const bool read = reader.Open(true, true) && reader.Section("Window")["Width"] == "640";
       reader.Close();
       return read;
     }},
    {"GetCommonTablesPath",
     [](Dossier& dossier) {
       // The last argument replaces a value already in the environment. The variable is removed
       // before the result is judged, so a failure does not leave it set for later rows.
       setenv("VORMAK_COMMON_TABLES", dossier.folder.c_str(), 1);
       CString path;
       const bool found = GetCommonTablesPath(path, true);
       unsetenv("VORMAK_COMMON_TABLES");
       return found && CString((dossier.folder + "/").c_str()) == path;
     }},
    // The storage engine.
    {"BTRCALL",
     [](Dossier& dossier) {
       char name[BTRV_MAX_KEY_LENGTH] = {};
       // The engine is handed a writable buffer of fixed size, so the path is copied. snprintf
       // ends the text with a zero even if it has to cut it.
       std::snprintf(name, sizeof name, "%s", dossier.File("missing.dat").c_str());
       unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
       unsigned length = 0;
       return BTRCALL(BTRV_OP_OPEN, position, nullptr, &length, name, sizeof name, BTRV_OPEN_NORMAL) ==
              BTRV_STATUS_FILE_NOT_FOUND;
     }},
};

bool OpenDossier(Dossier& dossier) {
  Chaine error;
  if (!consumer::MakeDossier(kProgram, dossier.folder)) return false;
  if (!dossier.handler.Open(dossier.folder.c_str(), &error)) {
    return consumer::Fail(kProgram, "the dictionary did not open:", error);
  }
  // Held for the lookup alone and released before the data file is created; main takes the lock
  // anew around each row.
  dossier.handler.Lock(1);
  // The cast gives null both when nothing is called CLIENTS and when the item found is not a
  // table; the return below reports both in the same way.
  dossier.table = dynamic_cast<DRubricTable*>(dossier.handler.m_Dico.FindRubric("CLIENTS"));
  dossier.handler.UnLock(1);
  return dossier.table != nullptr ? consumer::CreateDataFile(kProgram, dossier.folder, *dossier.table)
                                  : consumer::Fail(kProgram, "no table CLIENTS");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    consumer::Fail(kProgram, "usage: vormak-every-class <empty folder>");
    return 1;
  }
  Dossier dossier;
  dossier.folder = argv[1];
  if (!OpenDossier(dossier)) return 1;
  int failed = 0;
  for (const Row& row : kRows) {
    // The rows walk the dictionary, so they run under its lock, as every walk must.
    dossier.handler.Lock(1);
    // Kept in a variable so that the lock is released whether or not the row succeeded.
    const bool touched = row.touch(dossier);
    dossier.handler.UnLock(1);
    if (!touched) {
      std::fprintf(stderr, "%s: %s did not give what it should\n", kProgram, row.what);
      ++failed;
    }
  }
  if (failed == 0) std::printf("%s: %zu rows, every exported class as expected\n", kProgram, std::size(kRows));
  // The number of failures is not used as the exit status: a shell sees only its low eight bits,
  // so 256 failures would read as success.
  return failed == 0 ? 0 : 1;
}
