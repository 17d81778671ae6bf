#include "sources/VIxDescriptor.h"

#include <climits>
#include <memory>
#include <vector>

#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "model/VIxStringTable.h"
#include "platform/utils/VIniFile.h"
#include "resources/VIxStringCatalogue.h"

namespace {

constexpr const char* kSegments = "Segments";
constexpr const char* kKeyNumber = "KeyNumber";
constexpr const char* kMandatory = "Mandatory";
constexpr const char* kCanHaveDuplicates = "CanHaveDuplicates";
constexpr const char* kCanModify = "CanModify";

// The interface word list that serves when the string table gives none.
constexpr const char* kEnglishWordList =
    "OK;Cancel;Abort;Retry;Ignore;Yes;No;True;False;Close;Help;Previous;Next;Finish;Error;Warning;"
    "Info;Disk;Directory;Path;File;Finished;Application;DB;Status;Date;Description";

// Positions of the flag words in the word list, from 0.
constexpr unsigned int kYesWord = 5;
constexpr unsigned int kNoWord = 6;
constexpr unsigned int kTrueWord = 7;

// The word list in the locale's language; the built-in English list when the table has none.
Chaine LocaleWordList() {
  const Chaine list = VIxLoadString(kWordList);
  return list.IsEmpty() ? Chaine(kEnglishWordList) : list;
}

// The word at `position` of a semicolon-separated list; empty when the list is shorter.
Chaine WordOf(const Chaine& list, unsigned int position) {
  unsigned int start = 0;
  for (unsigned int i = 0; i < position; ++i) {
    const int separator = list.Find(';', start);
    if (separator < 0) return Chaine();
    start = static_cast<unsigned int>(separator) + 1;
  }
  const int end = list.Find(';', start);
  return list.Mid(start, (end < 0 ? list.Length() : static_cast<unsigned int>(end)) - start);
}

// The words that read as true: the yes and true words of the locale's list and of every
// language the table carries, then the fixed ones. No value needs testing against the no
// words: whatever is not a true word reads as false.
std::vector<Chaine> TrueWords() {
  std::vector<Chaine> words;
  const auto addFrom = [&words](const Chaine& list) {
    words.push_back(WordOf(list, kYesWord));
    words.push_back(WordOf(list, kTrueWord));
  };
  addFrom(LocaleWordList());
  for (const unsigned short language : kVIxLanguages) addFrom(VIxLoadStringIn(kWordList, language));
  for (const char* fixed : {"yes", "true", "1"}) words.emplace_back(fixed);
  return words;
}

// A flag value: a true word whole, or a single character that begins one, without regard to
// case and surrounding blanks.
bool ReadFlag(const Chaine& text, const std::vector<Chaine>& trueWords) {
  Chaine value = text;
  value.Trim();
  if (value.IsEmpty()) return false;
  for (const Chaine& word : trueWords) {
    const Chaine compared = value.Length() == 1 ? word.Left(1) : word;
    if (!compared.IsEmpty() && value.IsSameNoCase(compared)) return true;
  }
  return false;
}

// A key number: every blank removed, then a signed decimal number; one beyond the range of a
// key number gives none.
short ReadKeyNumber(const Chaine& text) {
  Chaine digits = text;
  for (const char blank : {' ', '\t', '\r', '\n', '\v', '\f'}) digits.Remove(blank);
  const long number = digits.ToInteger();
  return number < SHRT_MIN || number > SHRT_MAX ? -1 : static_cast<short>(number);
}

VIxIndex IndexOf(const VIniFile::SectionDesc& section, const std::vector<Chaine>& trueWords) {
  VIxIndex index(-1, ReadFlag(section[kMandatory], trueWords), ReadFlag(section[kCanHaveDuplicates], trueWords),
                 ReadFlag(section[kCanModify], trueWords));
  index.Decode(section[kSegments]);
  // Decoding drops the key number, so the section's one is given afterwards.
  if (section.HasLine(kKeyNumber)) index.SetKeyNumber(ReadKeyNumber(section[kKeyNumber]));
  return index;
}

void WriteIndex(VIniFile::SectionDesc& section, const VIxIndex& index, const Chaine& yes, const Chaine& no) {
  section.NamedLine(kSegments) = index.Encode();
  if (index.KeyNumber() >= 0) section.NamedLine(kKeyNumber) = Chaine::Format("%d", index.KeyNumber());
  section.NamedLine(kMandatory) = index.IsMandatory() ? yes : no;
  section.NamedLine(kCanHaveDuplicates) = index.CanHaveDuplicates() ? yes : no;
  section.NamedLine(kCanModify) = index.CanModify() ? yes : no;
}

}  // namespace

VIxDescriptor::VIxDescriptor(const Chaine& path) noexcept : m_Path(path), m_File(nullptr) {}
VIxDescriptor::VIxDescriptor(const VIxDescriptor& other) noexcept = default;
VIxDescriptor& VIxDescriptor::operator=(const VIxDescriptor& other) noexcept = default;
VIxDescriptor::~VIxDescriptor() = default;

Chaine VIxDescriptor::Entry(unsigned int position) { return Chaine::Format("Index:%u", position); }

VIniFile* VIxDescriptor::OpenFile(bool forReading) const {
  if (m_File != nullptr) return m_File;
  auto file = std::make_unique<VIniFile>(m_Path);
  return file->Open(forReading, false) ? file.release() : nullptr;
}

bool VIxDescriptor::CloseFile(VIniFile* file) const {
  if (file == m_File) return true;
  const bool written = file->Close();
  delete file;
  return written;
}

bool VIxDescriptor::Read(VIxIndexSet& set) const noexcept {
  VIniFile* file = OpenFile(true);
  if (file == nullptr) return false;
  const std::vector<Chaine> trueWords = TrueWords();
  const VIniFile& content = *file;
  set.Reset();
  for (unsigned int position = 0; content.HasSection(Entry(position)); ++position)
    set.Add(IndexOf(content.Section(Entry(position)), trueWords));
  CloseFile(file);
  return true;
}

bool VIxDescriptor::Store(const VIxIndexSet& set) noexcept {
  VIniFile* file = OpenFile(false);
  if (file == nullptr) return false;
  const Chaine words = LocaleWordList();
  const Chaine yes = WordOf(words, kYesWord);
  const Chaine no = WordOf(words, kNoWord);
  file->Clean();
  for (unsigned int position = 0; position < set.Count(); ++position)
    WriteIndex(file->Section(Entry(position)), set.FromPos(position), yes, no);
  return CloseFile(file);
}

bool VIxDescriptor::Lock() noexcept {
  m_File = OpenFile(false);
  return m_File != nullptr;
}

bool VIxDescriptor::Unlock() noexcept {
  if (m_File == nullptr) return true;
  const bool written = m_File->Close();
  delete m_File;
  m_File = nullptr;
  return written;
}
