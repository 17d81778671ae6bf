#include "sources/VIxBtrvFile.h"

#include <algorithm>
#include <cstring>

#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "platform/win32/Win32Find.h"
#include "sources/VIxHandlerLock.h"
#include "sources/VIxPath.h"
#include "sources/VIxUnresolvedName.h"
#include "sources/VIxVariableSpan.h"

static_assert(VIxBtrvFile::kMaxSegments == BTRV_MAX_KEY_NUMBER + 1);

namespace {

constexpr unsigned int kStatBufferSize = BTRV_STAT_HEADER_SIZE + VIxBtrvFile::kMaxSegments * BTRV_KEY_BLOCK_SIZE;
constexpr unsigned int kPathBufferSize = 260;
constexpr unsigned int kKeyBufferSize = 256;
constexpr unsigned int kOwnerBufferSize = BTRV_MAX_OWNER_LENGTH + 1;

// Key segments a file may hold, by its page size.
unsigned short SegmentRoomOf(unsigned int pageSize) {
  // Sizes below 4096 count only when listed; from 4096 to 32767 the room is the full 119. Anything
  // else falls back to 8, so 2000 gives 8 and 4608 gives 119.
  switch (pageSize) {
    case 512: return 8;
    case 1024: return 23;
    case 1536: return 24;
    case 2048:
    case 2560:
    case 3072:
    case 3584: return 54;
    default: return pageSize >= 4096 && pageSize <= 32767 ? 119 : 8;
  }
}

bool IsCreatableKeyNumber(short keyNumber) { return keyNumber >= 0 && keyNumber <= BTRV_MAX_KEY_NUMBER; }

// The key number byte of Create Index and Drop Index: the number plus 128, naming the key.
char BiasedKeyNumber(short keyNumber) { return static_cast<char>(keyNumber + BTRV_KEY_NUMBER_BIAS); }

}  // namespace

VIxBtrvFile::VIxBtrvFile(DRubricTable* table, const Chaine& path, const Chaine& owner) noexcept
    : m_pTable(table),
      m_PathName(path.IsEmpty() ? VIxPath::DataFilePath(table) : path),
      m_Owner(owner),
      m_RecordCount(0),
      m_SegmentRoom(0),
      m_LastError(0) {}

VIxBtrvFile::VIxBtrvFile(const VIxBtrvFile& other) noexcept = default;
VIxBtrvFile& VIxBtrvFile::operator=(const VIxBtrvFile& other) noexcept = default;
VIxBtrvFile::~VIxBtrvFile() = default;

// ---------------------------------------------------------------------------------------------
// Key specifications

bool VIxBtrvFile::IsStringType(int type) noexcept {
  switch (type) {
    case 0:
    case 7:
    case 9:
    case 13:
    case 14:
    case 21: return true;
    default: return false;
  }
}

// A code not listed becomes an unsigned binary key instead of a refusal. Type 19 maps to a string
// key but is no text type for IsStringType, so its segments never get the case-insensitive flag.
char VIxBtrvFile::GetBtrvType(int type) noexcept {
  switch (type) {
    case 0:
    case 9: return BTRV_TYPE_ZSTRING;
    case 1:
    case 12:
    case 15:
    case 20:
    case 26: return BTRV_TYPE_INTEGER;
    case 2:
    case 23: return BTRV_TYPE_FLOAT;
    case 4: return BTRV_TYPE_DATE;
    case 5: return BTRV_TYPE_TIME;
    case 7:
    case 13:
    case 14:
    case 19:
    case 21: return BTRV_TYPE_STRING;
    case 28: return BTRV_TYPE_TIMESTAMP;
    case 29: return BTRV_TYPE_CURRENCY;
    default: return BTRV_TYPE_UNSIGNED_BINARY;
  }
}

// Example: a two-segment index that allows duplicates and can be modified, on two ascending
// numbers, gives 0x0100 + 0x0081 + 0x0002 + 0x0010 = 0x0193 for the first segment and 0x0183 for
// the last. The missing 0x0010 is what tells Read where a key ends.
unsigned short VIxBtrvFile::GetBtrvFlags(const VIxIndex& index, unsigned int segment, bool isLast,
                                         bool isString) noexcept {
  const VIxSegment& s = index.FromPos(segment);
  unsigned short flags = BTRV_KEY_EXTENDED_TYPE;
  if (s.Descending()) flags |= BTRV_KEY_DESCENDING;
  if (index.CanHaveDuplicates()) flags |= BTRV_KEY_DUPLICATES | BTRV_KEY_REPEATING_DUPLICATES;
  if (index.CanModify()) flags |= BTRV_KEY_MODIFIABLE;
  if (isString && s.CaseInsensitive()) flags |= BTRV_KEY_CASE_INSENSITIVE;
  if (index.Count() > 1 && !isLast) flags |= BTRV_KEY_SEGMENTED;
  return flags;
}

BTI_INDEX* VIxBtrvFile::FillBTI(BTI_INDEX* blocks, const VIxIndex& index) const noexcept {
  const unsigned int count = index.Count();
  for (unsigned int i = 0; i < count; ++i) {
    if (!FillBTI(blocks + i, index, i, i + 1 == count)) return nullptr;
  }
  return blocks + count;
}

const DVariable* VIxBtrvFile::KeyVariable(const VIxSegment& segment) const noexcept {
  const DVariable* variable = m_pTable == nullptr ? nullptr : m_pTable->FindVariable(segment.Variable());
  if (variable == nullptr || variable->IsSkipped() || segment.VarIndex() >= variable->GetCount()) return nullptr;
  return variable;
}

bool VIxBtrvFile::CanCreate(const VIxIndex& index) const noexcept {
  for (unsigned int i = 0; i < index.Count(); ++i) {
    if (KeyVariable(index.FromPos(i)) == nullptr) {
      m_LastError = eUnknownVariable;
      return false;
    }
  }
  return true;
}

bool VIxBtrvFile::FillBTI(BTI_INDEX* block, const VIxIndex& index, unsigned int segment,
                          bool isLast) const noexcept {
  const VIxSegment& s = index.FromPos(segment);
  const DVariable* variable = KeyVariable(s);
  if (variable == nullptr) return false;
  *block = BTI_INDEX{};
  block->position = static_cast<std::uint16_t>(variable->GetOffset() + variable->GetSize() * s.VarIndex() + 1);
  block->length = static_cast<std::uint16_t>(s.BufferSize() != 0 ? s.BufferSize() : variable->GetSize());
  block->flags = GetBtrvFlags(index, segment, isLast, IsStringType(variable->GetType()));
  block->extendedType = static_cast<std::uint8_t>(GetBtrvType(variable->GetType()));
  block->keyNumber = static_cast<std::uint8_t>(index.KeyNumber());
  return true;
}

// ---------------------------------------------------------------------------------------------
// The engine

short VIxBtrvFile::BTRV(unsigned short operation, unsigned char* positionBlock, void* dataBuffer,
                        unsigned short* dataLength, void* keyBuffer, char keyNumber) noexcept {
  // BTRCALL works on an unsigned int length while callers hold an unsigned short, so the value is
  // copied in and the engine's answer copied back. A null length stays null.
  unsigned int length = dataLength == nullptr ? 0 : *dataLength;
  // The cast to signed char makes the key number's sign the same whether plain char is signed or
  // not: -1 stays -1, and key 3 with its bias of 128 arrives as -125, the byte 0x83.
  const short status = BTRCALL(operation, positionBlock, dataBuffer, dataLength == nullptr ? nullptr : &length,
                               keyBuffer, BTRV_MAX_KEY_LENGTH, static_cast<signed char>(keyNumber));
  if (dataLength != nullptr) *dataLength = static_cast<unsigned short>(length);
  return status;
}

bool VIxBtrvFile::CheckPath() const noexcept {
  if (m_PathName.IsEmpty()) {
    m_LastError = eNoPath;
  } else if (m_PathName.Length() >= BTRV_MAX_KEY_LENGTH) {
    m_LastError = ePathTooLong;
  } else if (VIxPath::IsLockOrStampFileName(m_PathName)) {
    m_LastError = eLockOrStampName;
  } else {
    return true;
  }
  return false;
}

bool VIxBtrvFile::Open(unsigned char* const block, bool readOnly) const noexcept {
  std::memset(block, 0, BTRV_POSITION_BLOCK_SIZE);
  m_RecordCount = 0;
  m_SegmentRoom = 0;
  if (!CheckPath()) return false;
  char path[kPathBufferSize] = {};
  std::memcpy(path, m_PathName, m_PathName.Length());
  GetShortPathNameA(path, path, kPathBufferSize);
  char owner[kOwnerBufferSize] = {};
  const unsigned int ownerLength = std::min<unsigned int>(m_Owner.Length(), BTRV_MAX_OWNER_LENGTH);
  std::memcpy(owner, m_Owner, ownerLength);
  unsigned short dataLength = static_cast<unsigned short>(ownerLength);
  m_LastError = BTRV(BTRV_OP_OPEN, block, owner, &dataLength, path,
                     readOnly ? BTRV_OPEN_READ_ONLY : BTRV_OPEN_NORMAL);
  return m_LastError == BTRV_STATUS_SUCCESS;
}

// The status is not kept, so m_LastError still tells how the work before the close went.
void VIxBtrvFile::Close(unsigned char* const block) const noexcept {
  unsigned char key[BTRV_MAX_KEY_LENGTH] = {};
  BTRV(BTRV_OP_CLOSE, block, nullptr, nullptr, key, 0);
}

class VIxBtrvFile::OpenedBlock {
 public:
  OpenedBlock(const VIxBtrvFile& file, bool readOnly) noexcept : file_(file), open_(file.Open(block_, readOnly)) {}
  ~OpenedBlock() {
    if (open_) file_.Close(block_);
  }
  OpenedBlock(const OpenedBlock&) = delete;
  OpenedBlock& operator=(const OpenedBlock&) = delete;

  // The Open succeeded (else the last error is its status or the path's refusal).
  bool IsOpen() const noexcept { return open_; }
  unsigned char* Block() noexcept { return block_; }

 private:
  const VIxBtrvFile& file_;
  unsigned char block_[BTRV_POSITION_BLOCK_SIZE];
  const bool open_;
};

// ---------------------------------------------------------------------------------------------
// Reading the keys

bool VIxBtrvFile::Read(VIxIndexSet& set) const noexcept {
  set.Reset();
  OpenedBlock opened(*this, true);
  return opened.IsOpen() && Read(set, opened.Block());
}

bool VIxBtrvFile::Read(VIxIndexSet& set, unsigned char* const block) const noexcept {
  set.Reset();
  unsigned char data[kStatBufferSize] = {};
  unsigned short length = kStatBufferSize;
  unsigned char key[kKeyBufferSize] = {};
  m_LastError = BTRV(BTRV_OP_STAT, block, data, &length, key, -1);
  if (m_LastError != BTRV_STATUS_SUCCESS) return false;
  const unsigned int answered = std::min<unsigned int>(length, kStatBufferSize);
  if (answered < BTRV_STAT_HEADER_SIZE) {
    m_LastError = eMalformedStat;
    return false;
  }
  BtrvStatHeader header;
  std::memcpy(&header, data, sizeof header);
  const unsigned int blockCount = (answered - BTRV_STAT_HEADER_SIZE) / BTRV_KEY_BLOCK_SIZE;

  PTableau<VIxSegment> segments;
  unsigned int next = 0;
  while (set.Count() < header.keyCount) {
    if (next == blockCount) {
      set.Reset();
      m_LastError = eMalformedStat;
      return false;
    }
    BTI_INDEX bti;
    std::memcpy(&bti, data + BTRV_STAT_HEADER_SIZE + next * BTRV_KEY_BLOCK_SIZE, sizeof bti);
    ++next;
    segments.Add(SegmentOf(bti));
    if ((bti.flags & BTRV_KEY_SEGMENTED) == 0) {
      AddSegmentsToSet(set, segments, bti.keyNumber, (bti.flags & BTRV_KEY_DUPLICATES) != 0,
                       (bti.flags & BTRV_KEY_MODIFIABLE) != 0);
      segments.RemoveAll();
    }
  }
  m_RecordCount = header.recordCount;
  m_SegmentRoom = SegmentRoomOf(header.pageSize);
  return true;
}

VIxSegment VIxBtrvFile::SegmentOf(const BTI_INDEX& block) const noexcept {
  const unsigned int position = static_cast<unsigned int>(block.position) - 1;
  const bool descending = (block.flags & BTRV_KEY_DESCENDING) != 0;
  const bool caseInsensitive = (block.flags & BTRV_KEY_CASE_INSENSITIVE) != 0;
  unsigned long offset = 0;
  unsigned short element = 0;
  const DVariable* variable = GetVariable(position, offset, element);
  if (variable == nullptr) variable = VIxVariableSpan::SkippedHolding(m_pTable, position, element, offset);
  if (variable == nullptr) {
    return VIxSegment(VIxUnresolvedName::AtPosition(position, block.length), 0, 0, descending, caseInsensitive);
  }
  const unsigned short byteCount = block.length == variable->GetSize() ? 0 : block.length;
  return VIxSegment(variable->GetDDFName(), element, byteCount, descending, caseInsensitive);
}

void VIxBtrvFile::AddSegmentsToSet(VIxIndexSet& set, const PTableau<VIxSegment>& segments, short keyNumber,
                                   bool canHaveDuplicates, bool canModify) noexcept {
  if (segments.IsEmpty()) return;
  VIxIndex index(keyNumber, false, canHaveDuplicates, canModify);
  index.Add(segments);
  // One unresolved segment is enough to mark the whole key mandatory, which makes Drop refuse it.
  for (const VIxSegment& segment : segments) {
    if (VIxUnresolvedName::Is(segment.Variable())) index.SetMandatory();
  }
  set.Add(index);
}

DVariable* VIxBtrvFile::GetVariable(DRubricTable* table, unsigned int position, unsigned long& offset,
                                    unsigned short& element) noexcept {
  if (table == nullptr) return nullptr;
  // GetNextVariable takes no argument, so the walk's place is kept outside this method and the
  // lock has to cover the whole loop. The null test comes first because the lock needs the table's
  // handler.
  VIxHandlerLock lock(table->m_pHandler);
  for (DVariable* variable = table->GetFirstVariable(); variable != nullptr; variable = table->GetNextVariable()) {
    if (!variable->IsSkipped() && VIxVariableSpan::Holds(*variable, position, element, offset)) return variable;
  }
  return nullptr;
}

DVariable* VIxBtrvFile::GetVariable(unsigned int position, unsigned long& offset,
                                    unsigned short& element) const noexcept {
  return GetVariable(m_pTable, position, offset, element);
}

unsigned long VIxBtrvFile::GetRecordCount() noexcept {
  // A count of 0 cannot be told from one never read, so an empty file is read again at each call.
  if (m_LastError == BTRV_STATUS_SUCCESS && m_RecordCount != 0) return m_RecordCount;
  VIxIndexSet scratch;
  return Read(scratch) ? m_RecordCount : 0;
}

unsigned short VIxBtrvFile::GetMaxSegmentCount() noexcept {
  if (m_LastError == BTRV_STATUS_SUCCESS && m_SegmentRoom != 0) return m_SegmentRoom;
  VIxIndexSet scratch;
  return Read(scratch) ? m_SegmentRoom : 0;
}

// ---------------------------------------------------------------------------------------------
// Creating keys

bool VIxBtrvFile::PrepareKey(const VIxIndex& index, BTI_INDEX* blocks, unsigned short& length) noexcept {
  if (!IsCreatableKeyNumber(index.KeyNumber())) {
    m_LastError = eKeyNumberOutOfRange;
    return false;
  }
  // Must precede FillBTI, which writes one block per segment into an array of kMaxSegments.
  if (index.Count() > kMaxSegments) {
    m_LastError = eTooManySegments;
    return false;
  }
  const BTI_INDEX* end = FillBTI(blocks, index);
  if (end == nullptr) {
    m_LastError = eUnknownVariable;
    return false;
  }
  length = static_cast<unsigned short>((end - blocks) * sizeof(BTI_INDEX));
  return true;
}

bool VIxBtrvFile::Store(const VIxIndexSet& set) noexcept {
  BTI_INDEX blocks[kMaxSegments];
  unsigned short length = 0;
  for (unsigned int i = 0; i < set.Count(); ++i) {
    if (!PrepareKey(set.FromPos(i), blocks, length)) return false;
  }
  OpenedBlock opened(*this, false);
  return opened.IsOpen() && Store(set, opened.Block());
}

bool VIxBtrvFile::Store(const VIxIndexSet& set, unsigned char* const block) noexcept {
  for (unsigned int i = 0; i < set.Count(); ++i) {
    if (!Store(set.FromPos(i), block)) return false;
  }
  return true;
}

bool VIxBtrvFile::Store(const VIxIndex& index, unsigned char* const block) noexcept {
  BTI_INDEX blocks[kMaxSegments];
  unsigned short length = 0;
  if (!PrepareKey(index, blocks, length)) return false;
  unsigned char key[kKeyBufferSize] = {};
  m_LastError = BTRV(BTRV_OP_CREATE_INDEX, block, blocks, &length, key, BiasedKeyNumber(index.KeyNumber()));
  return m_LastError == BTRV_STATUS_SUCCESS;
}

bool VIxBtrvFile::StopBuild(const Chaine& path) noexcept { return BTRVSTOPBUILD(path) == BTRV_STATUS_SUCCESS; }

// ---------------------------------------------------------------------------------------------
// Dropping keys

bool VIxBtrvFile::Drop(const VIxIndexSet& set) noexcept {
  OpenedBlock opened(*this, false);
  return opened.IsOpen() && Drop(set, opened.Block());
}

bool VIxBtrvFile::Drop(const VIxIndex& index) noexcept {
  OpenedBlock opened(*this, false);
  return opened.IsOpen() && Drop(index, opened.Block());
}

// Unlike in Store, no index is checked before the file opens, so a refused one in the middle
// leaves those before it dropped.
bool VIxBtrvFile::Drop(const VIxIndexSet& set, unsigned char* const block) noexcept {
  for (unsigned int i = 0; i < set.Count(); ++i) {
    if (!Drop(set.FromPos(i), block)) return false;
  }
  return true;
}

bool VIxBtrvFile::Drop(const VIxIndex& index, unsigned char* const block) noexcept {
  // The negative number is tested first, so -1 gives eDropRefused while 119 gives
  // eKeyNumberOutOfRange.
  if (index.IsMandatory() || index.KeyNumber() < 0) {
    m_LastError = eDropRefused;
    return false;
  }
  if (!IsCreatableKeyNumber(index.KeyNumber())) {
    m_LastError = eKeyNumberOutOfRange;
    return false;
  }
  unsigned char key[kKeyBufferSize] = {};
  // The bias keeps the engine from renumbering the higher keys after a drop, so the later indexes
  // of a set still name the right keys.
  m_LastError = BTRV(BTRV_OP_DROP_INDEX, block, nullptr, nullptr, key, BiasedKeyNumber(index.KeyNumber()));
  return m_LastError == BTRV_STATUS_SUCCESS;
}
