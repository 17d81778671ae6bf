#pragma once
// Shared pieces of the dictionary tests: the sample dossier of the tests (two tables and a
// rubric that is not one), written into a scratch folder, and child processes of the test binary.

#include <string>

#include "foundation/ThreadAnnotations.h"
#include "platform/dictionary/DDicoHandler.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

// Identifiers of the sample dossier's objects, as the builder gives them.
struct SampleDossier {
  unsigned long clients, code, name, birth, year, month, day, amounts, debit;
  unsigned long keyCode, keyName, keyAmount, keyOdd;
  unsigned long notes;
  unsigned long orders, orderNumber, orderClient, orderKey;
};

// Holds a handler's Lock(1) for a scope, so that a test stopped by a failed ASSERT gives it
// back too.
class SCOPED_CAPABILITY DictionaryLock {
 public:
  explicit DictionaryLock(const DDicoHandler& handler) ACQUIRE(handler) : handler_(handler) { handler_.Lock(1); }
  ~DictionaryLock() RELEASE() { handler_.UnLock(1); }
  DictionaryLock(const DictionaryLock&) = delete;
  DictionaryLock& operator=(const DictionaryLock&) = delete;

 private:
  const DDicoHandler& handler_;
};

// Lock and UnLock through calls the thread-safety analysis does not follow, for the tests that
// nest the lock, pass other levels or give back a lock they do not hold, on purpose.
inline bool LockLevel(const DDicoHandler& handler, int level) NO_THREAD_SAFETY_ANALYSIS {
  return handler.Lock(level);
}
inline bool UnLockLevel(const DDicoHandler& handler, int level) NO_THREAD_SAFETY_ANALYSIS {
  return handler.UnLock(level);
}

// Writes the sample dossier's dictionary into folder:
// CLIENTS (CLIENTS.DAT, record 104): CODE 0+10 text; NAME 10+30 text; BIRTH 40+4 skipped
// date, over YEAR 42+2, MONTH 41+1, DAY 40+1 (the storage engine's date layout); AMOUNTS
// 44+12x4 integers; DÉBIT 92+8 currency; bytes 100 to 103 in no variable. Every variable has
// a size its key type accepts (docs/storage-engine.md). Keys: 0 on CODE; 1 (flags 0x3) on NAME case-insensitive and
// descending CODE; 2 attached to AMOUNTS element value 14; 3 over BIRTH (skipped) and bytes 100 to 103. NOTES, a
// rubric that is not a table. ORDERS (ORDERS.DAT in the folder above, flag 0x10000, record 20): NUMBER 0+8, CLIENT
// 8+10 (custom key 5); key 0 on NUMBER.
SampleDossier WriteSampleDossier(const std::string& folder);

// The name of this process's opener record (platform/dictionary/DDicoOpeners.h), which a
// dossier folder holds while this process has its dictionary open.
std::string OpenerRecordName();

// The child roles of the dictionary tests (tests/support/ChildProcess.h), each given the
// dossier folder as its one argument: "hold" opens the folder's dictionary, tells "opened" (or
// "refused: <reason>"), then keeps it open until its input closes; "save-loop" opens it the
// same way, then saves it again and again (the custom key of CLIENTS.AMOUNTS alternating
// between 3 and 4) until it is killed; "try-open" exits 0 when the dictionary opens, 2 when the
// folder is held exclusively by another process, 1 on any other failure.
