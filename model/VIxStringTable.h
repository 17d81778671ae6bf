#pragma once
// Internal to the library: the texts of the library's own string table, by id.
//
// A text is looked up in the language held by the process-wide locale object, then, unless
// that language is 0, without naming a language (which gives the French table); an entry that
// is empty or missing in both gives the empty text. The UTF-16 text is converted to the
// system's 8-bit code page, composing combining sequences where it can.
//
// Thread-safety: any thread; the table is read-only once the library is loaded.

#include "foundation/Chaine.h"
#include "platform/win32/Win32Resources.h"

// The message ids used by VIxError::Msg.
enum VIxMessageId : unsigned int {
  kMsgBtrvReadStatus = 18800,
  kMsgBtrvWriteStatus = 18801,
  kMsgBtrvRead = 18802,
  kMsgBtrvWrite = 18803,
  kMsgIndexLocked = 18804,
  kMsgSystemIndex = 18806,
  kMsgExclusiveAccess = 18807,
  kMsgClockMismatch = 18808,
  kMsgTooManyIndexes = 18809,
  kMsgAlreadyIndexing = 18810,
  // The semicolon-separated interface word list (OK;Cancel;Abort;Retry;Ignore;Yes;No;...).
  kWordList = 64000,
};

Chaine VIxLoadString(unsigned int id);
// The text in exactly `language`, without falling back to another; empty when that language
// lacks it.
Chaine VIxLoadStringIn(unsigned int id, LANGID language);
