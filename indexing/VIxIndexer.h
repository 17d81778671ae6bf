#pragma once
// VIxIndexer: what the application holds for one data file it works on. Through it the
// application asks for an index (Get), withdraws requests (Cancel, Ignore) and drops custom
// indexes (Drop, DropAll). Outcomes of requests reach the client, the VIxINotify the
// application gives.
//
// Get answers at once, inside the call, with the client's OnDone when the dictionary defines
// an index stronger than the request (nothing else is touched: no lock file, no data file),
// or when the file holds one (its stamp is refreshed; the lock file exists only during the
// call). Otherwise it takes the file's shared lock, checks the stamp file and hands the
// request to the manager, whose file thread builds the index in the background; that outcome
// arrives later, inside VIxManager::Notify, through this object's own OnDone (the index with
// the key number it got in the file) or OnError. Every failure before the hand-over is
// answered at once with the client's OnError:
//   1 before anything is taken, the path cannot name a data file (VIxBtrvFile::CheckPath: the
//     status says why: -6 no path, -5 too long, -8 the name of a lock or stamp file);
//   2 with status -2, before anything is taken, the request cannot become a key of the file: a
//     segment names a variable the table lacks or skips, or an element beyond its count
//     (VIxBtrvFile::CanCreate);
//   3 the lock file is held elsewhere (another machine, another process, another lock object
//     of this process such as an indexer on another spelling of the path);
//   8 the stamp file cannot be opened (another indexing uses it at that moment), or it is not
//     valid and the folder cannot be had exclusively;
//   6 the stamp file is not valid and cannot be made valid;
//   1 the file's keys cannot be read (the Btrieve status carried);
//   5 the file holds more than 50000 records and the folder cannot be had exclusively (while
//     another process has the dossier's dictionary open).
// Background outcomes: 1, 2 (a key cannot be created or dropped to make room; the status
// carried, e.g. 85 behind a long write of the application), 6, 7 (no room, and dropping every
// custom index last used a day ago or more would not make enough). A request whose segments
// repeat a variable element is handled as the index without the repeats, as the file holds
// such a key.
//
// Drop and DropAll run on the caller's thread with a lock object of their own and return
// their outcome (code 0: done); while background work of this process holds the file's lock
// they return 3; for a path that cannot name a data file, 1 as Get, with nothing touched.
// Drop removes the file's own index that is the same as the request when it is a custom
// index, with its stamp line; a system index is kept and nothing changes (code 4); when the
// file has no such index nothing is dropped and the request's stamp line goes (code 0).
// DropAll drops every index of the file that the dictionary does not define, forgets their
// numbers in the table's variables and empties the stamp file; it changes nothing and returns
// 4 when one of them is mandatory or has no key number.
//
// Callbacks run on the thread that calls Get or Notify, never on a worker. After the
// destructor (or Ignore, or Cancel of a request) no callback reaches the indexer for the
// requests withdrawn; a callback may destroy its own indexer.
//
// Lifetime: the indexer uses the table and its dictionary handler, and owns neither (see the
// constructor's REQUIRES). Closing the handler ends the background work on its tables: the
// running builds are waited for, the queued ones never run, and no outcome of them reaches any
// indexer. Debug builds stop at a Get, Drop or DropAll of an indexer whose handler is closed.
// The manager is never destroyed: an indexer may be destroyed at any point of the process's
// end, whatever was made before it.
//
// Thread-safety: the application's thread only.

#include <optional>

#include "foundation/Chaine.h"
#include "indexing/VIxINotify.h"
#include "model/VIxError.h"
#include "model/VIxExport.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "sources/VIxBtrvFile.h"

class DDicoHandler;
class DRubricTable;
class VIxLock;

class VIX_EXPORT VIxIndexer : public VIxINotify {
 public:
  // The data file is VIxBtrvFile(table, path, ownerName): an empty path is the table's data
  // file in the dossier. Reads the dictionary's indexes of the table once.
  // REQUIRES: `client` outlives the indexer; the table's handler stays open while the indexer
  // is used (once it closes, or is destroyed, the indexer may only be destroyed).
  VIxIndexer(VIxINotify* client, DRubricTable* table, const Chaine& path, const Chaine& ownerName);
  // The copy shares the client and has no request of its own.
  VIxIndexer(const VIxIndexer& other);
  VIxIndexer& operator=(const VIxIndexer& other);
  // Withdraws the indexer from all background work.
  virtual ~VIxIndexer();

  DRubricTable* Rubric() const { return m_DataFile.Rubric(); }
  const Chaine& PathName() const { return m_DataFile.PathName(); }
  const Chaine& Owner() const { return m_DataFile.Owner(); }

  void Get(const VIxIndex& index);
  // Withdraws the indexer from the background work that could serve `index` (the tasks whose
  // index is stronger), or from all its work. No callback follows for them; a request
  // answered inside Get is not affected.
  void Cancel(const VIxIndex& index);
  void Ignore();

  VIxError Drop(const VIxIndex& index);
  VIxError DropAll();

  // Background outcomes, and a lock failure when Get hands the request over, arrive here;
  // these pass them on to the client. A derived class may override them.
  void OnError(const VIxError& error) override;
  void OnDone(const VIxIndex& index) override;

 private:
  // Get's way when the dictionary does not answer: code 0 with `answer` set to the file's index
  // that serves the request, or code 0 with `answer` empty once the request is handed to the
  // manager; otherwise the first failure.
  VIxError Ask(const VIxIndex& index, std::optional<VIxIndex>& answer);
  // Ask's steps on the file through the shared lock object `lock`; `started` tells whether the
  // request went to the manager.
  VIxError AskThrough(VIxLock& lock, const VIxIndex& index, std::optional<VIxIndex>& answer, bool& started);
  // The path's refusal: code 1 with the data file's last error, or code 0.
  VIxError CheckPath() const;
  // Sets the custom key number of every variable whose number is one of `dropped`'s to -1.
  void ForgetKeyNumbers(const VIxIndexSet& dropped);
  DDicoHandler* Handler() const { return m_pHandler; }
  // Debug builds: stops when the handler is closed (see Lifetime).
  void ExpectOpenDictionary() const;

  VIxINotify* m_pClient;
  // The table's handler, read once: the table dies with the handler's close, the handler may
  // outlive it.
  DDicoHandler* m_pHandler;
  VIxIndexSet m_Known;
  VIxBtrvFile m_DataFile;
};
