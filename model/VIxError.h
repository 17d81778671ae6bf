#pragma once
// A failure that reaches the application: what went wrong and, for failures of the Btrieve
// file (codes eBtrvRead and eBtrvWrite), the status the failing Btrieve call returned.
//
// Msg gives the user's message from the library's own string table, in the language held by
// the process-wide locale object; a text the table lacks in that language comes from the
// French table; a text found nowhere, and any code outside eNoError..eAlreadyIndexing, give
// the empty text. The message is in the system's 8-bit code page, as every Chaine; Utf8Of
// (foundation/Utf8.h) gives it in UTF-8.
//
// Thread-safety: a plain value; Msg may run on any thread.
//
// No operation lets an exception out of the library: running out of memory ends the process,
// as it does for Chaine.

#include "foundation/Chaine.h"
#include "model/VIxExport.h"

class VIX_EXPORT VIxError {
 public:
  enum eCode : int {
    eNoError = 0,
    eBtrvRead = 1,
    eBtrvWrite = 2,
    eIndexLocked = 3,
    eSystemIndex = 4,
    eExclusiveAccess = 5,
    eClockMismatch = 6,
    eTooManyIndexes = 7,
    eAlreadyIndexing = 8,
  };

  VIxError(eCode code, int btrvErr) noexcept;
  VIxError(const VIxError& other) noexcept;
  VIxError& operator=(const VIxError& other) noexcept;
  virtual ~VIxError();

  eCode Code() const { return m_Code; }
  int BtrvErr() const { return m_BtrvErr; }

  // The message for the user; the Btrieve status is written in place of "%d" for codes
  // eBtrvRead and eBtrvWrite when it is not 0, and shown for no other code.
  Chaine Msg() const noexcept;

 private:
  eCode m_Code;
  int m_BtrvErr;
};
