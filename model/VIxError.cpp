/*
 * Turns an error code into the user's text: Msg picks a string-table entry by code, and for the
 * two Btrieve codes a status other than 0 selects a separate entry that has a place for the
 * number.
 */
#include "model/VIxError.h"

#include "model/VIxStringTable.h"

VIxError::VIxError(eCode code, int btrvErr) noexcept : m_Code(code), m_BtrvErr(btrvErr) {}
VIxError::VIxError(const VIxError& other) noexcept = default;
VIxError& VIxError::operator=(const VIxError& other) noexcept = default;
VIxError::~VIxError() = default;

namespace {

// The status written into a "%d" message; an empty format gives the empty text.
Chaine FormatStatus(unsigned int id, int status) {
  const Chaine format = VIxLoadString(id);
  if (format.IsEmpty()) return format;
  return Chaine::Format(format, status);
}

}  // namespace

Chaine VIxError::Msg() const noexcept {
  switch (m_Code) {
    case eNoError: return Chaine();
    case eBtrvRead:
      // Status 0 means there is no number to show, so the plain entry is used; status 85 goes
      // through FormatStatus, which writes 85 into the text.
      return m_BtrvErr != 0 ? FormatStatus(kMsgBtrvReadStatus, m_BtrvErr) : VIxLoadString(kMsgBtrvRead);
    case eBtrvWrite:
      return m_BtrvErr != 0 ? FormatStatus(kMsgBtrvWriteStatus, m_BtrvErr) : VIxLoadString(kMsgBtrvWrite);
    case eIndexLocked: return VIxLoadString(kMsgIndexLocked);
    case eSystemIndex: return VIxLoadString(kMsgSystemIndex);
    case eExclusiveAccess: return VIxLoadString(kMsgExclusiveAccess);
    case eClockMismatch: return VIxLoadString(kMsgClockMismatch);
    case eTooManyIndexes: return VIxLoadString(kMsgTooManyIndexes);
    case eAlreadyIndexing: return VIxLoadString(kMsgAlreadyIndexing);
  }
  // Reached only when the stored value matches no enumerator, as a cast integer can.
  return Chaine();
}
