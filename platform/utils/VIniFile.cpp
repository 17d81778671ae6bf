#include "platform/utils/VIniFile.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/AtomicFileWrite.h"
#include "platform/win32/BackgroundClose.h"
#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32Paths.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Chaine WithoutSurroundingBlanks(const Chaine& text) {
  unsigned int first = 0;
  unsigned int end = text.Length();
  while (first < end && IsBlank(text[first])) ++first;
  while (end > first && IsBlank(text[end - 1])) --end;
  return text.Mid(first, end - first);
}

unsigned int FirstNonBlank(const Chaine& text) {
  unsigned int position = 0;
  while (position < text.Length() && IsBlank(text[position])) ++position;
  return position;
}

// The whole content of an open file, or false with the last error set. A file larger than
// VIniFile::kMaxFileSize is refused without reading it, and one that grows past that size
// while it is read is refused too. The text grows geometrically: its size is known at once.
bool ReadWhole(HANDLE file, std::string& content) {
  DWORD sizeHigh = 0;
  const DWORD sizeLow = GetFileSize(file, &sizeHigh);
  if (sizeLow == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;
  const std::uint64_t size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
  if (size > VIniFile::kMaxFileSize) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  content.clear();
  content.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) return false;
    if (read == 0) return true;
    if (content.size() + read > VIniFile::kMaxFileSize) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return false;
    }
    content.append(buffer, read);
  }
}

void AppendText(std::string& content, const Chaine& text) { content.append(text, text.Length()); }

// A line name holds any byte. Those the line form would change are written as the escape byte
// and two hexadecimal digits: "=" anywhere (the name would end there), CR and LF (the line
// would), ";" and "[" first (a comment, a section header), a blank first or last (names are
// trimmed), and the escape byte itself. Names of the system's files hold no control byte, so
// a line written without escapes never holds the escape byte and reads as it always did.
constexpr char kEscape = '\x10';
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool MustEscape(const Chaine& name, unsigned int at) {
  const char c = name[at];
  if (c == '=' || c == '\r' || c == '\n' || c == kEscape) return true;
  if (at == 0 && (c == ';' || c == '[')) return true;
  return (at == 0 || at + 1 == name.Length()) && IsBlank(c);
}

Chaine EscapedName(const Chaine& name) {
  unsigned int first = 0;
  while (first < name.Length() && !MustEscape(name, first)) ++first;
  if (first == name.Length()) return name;
  std::string escaped;
  for (unsigned int at = 0; at < name.Length(); ++at) {
    if (!MustEscape(name, at)) {
      escaped += name[at];
      continue;
    }
    const auto byte = static_cast<unsigned char>(name[at]);
    escaped += kEscape;
    escaped += kHexDigits[byte >> 4];
    escaped += kHexDigits[byte & 0xF];
  }
  return Chaine(escaped.data(), static_cast<unsigned int>(escaped.size()));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads EscapedName's form back; an escape byte not followed by two hexadecimal digits stays.
Chaine UnescapedName(const Chaine& name) {
  if (name.Find(kEscape) < 0) return name;
  std::string plain;
  for (unsigned int at = 0; at < name.Length(); ++at) {
    const int high = name[at] == kEscape && at + 2 < name.Length() ? HexValue(name[at + 1]) : -1;
    const int low = high < 0 ? -1 : HexValue(name[at + 2]);
    if (low < 0) {
      plain += name[at];
      continue;
    }
    plain += static_cast<char>(high * 16 + low);
    at += 2;
  }
  return Chaine(plain.data(), static_cast<unsigned int>(plain.size()));
}

}  // namespace

// --- SectionDesc ---------------------------------------------------------------------------

const VIniFile::SectionDesc::Line* VIniFile::SectionDesc::Find(const Chaine& name) const {
  // The first match wins, ignoring case, so a later duplicate of a name is kept in the file but
  // its value is not seen here.
  for (const Line& line : lines_)
    if (line.named && line.name.IsSameNoCase(name)) return &line;
  return nullptr;
}

const Chaine& VIniFile::SectionDesc::GetLineName(unsigned int position) const {
  // Position counts named lines only, because the decrement runs only when line.named is true:
  // with "; note", "A=1", "B=2", position 1 gives "B".
  for (const Line& line : lines_)
    if (line.named && position-- == 0) return line.name;
  static const Chaine kNoName;
  return kNoName;
}

bool VIniFile::SectionDesc::HasLine(const Chaine& name) const { return Find(name) != nullptr; }

Chaine VIniFile::SectionDesc::operator[](const Chaine& name) const {
  const Line* line = Find(name);
  return line == nullptr ? Chaine() : line->value;
}

Chaine& VIniFile::SectionDesc::NamedLine(const Chaine& name) {
  // The caller assigns through the returned reference, and Serialise notices the change by
  // comparing value with readValue.
  if (const Line* found = Find(name); found != nullptr) return const_cast<Line*>(found)->value;
  // A new line goes before the blank lines that end the section, so it stays with the others.
  auto place = lines_.end();
  while (place != lines_.begin() && !std::prev(place)->named &&
         WithoutSurroundingBlanks(std::prev(place)->raw).IsEmpty())
    --place;
  ++m_LineCount;
  // The last flag, fromFile, is false, so Serialise builds this line from name and value instead
  // of its empty raw text.
  return lines_.insert(place, Line{Chaine(), name, Chaine(), Chaine(), true, false})->value;
}

bool VIniFile::SectionDesc::RemoveLine(const Chaine& name) {
  for (auto line = lines_.begin(); line != lines_.end(); ++line) {
    if (line->named && line->name.IsSameNoCase(name)) {
      // Only the first match goes; a duplicate further down then becomes the line that Find
      // returns.
      lines_.erase(line);
      --m_LineCount;
      return true;
    }
  }
  return false;
}

void VIniFile::SectionDesc::Clean() {
  lines_.clear();
  m_LineCount = 0;
}

// --- VIniFile ------------------------------------------------------------------------------

VIniFile::~VIniFile() { Close(); }

const VIniFile::SectionDesc* VIniFile::FindSection(const Chaine& name) const {
  const auto found = sectionsByName_.find(std::string_view(name, name.Length()));
  return found == sectionsByName_.end() ? nullptr : found->second;
}

// Appends a section; it is found by its name unless an earlier section has that name.
VIniFile::SectionDesc& VIniFile::AddSection(const Chaine& name, const Chaine& header) {
  SectionDesc& added = sections_.emplace_back();
  added.name_ = name;
  added.header_ = header;
  sectionsByName_.try_emplace(std::string_view(added.name_, added.name_.Length()), &added);
  return added;
}

bool VIniFile::HasSection(const Chaine& name) const { return FindSection(name) != nullptr; }

const VIniFile::SectionDesc& VIniFile::Section(const Chaine& name) const {
  static const SectionDesc kNoSection;
  const SectionDesc* found = FindSection(name);
  return found == nullptr ? kNoSection : *found;
}

VIniFile::SectionDesc& VIniFile::Section(const Chaine& name) {
  if (sections_.empty()) sections_.emplace_back();
  if (const SectionDesc* found = FindSection(name)) return *const_cast<SectionDesc*>(found);
  return AddSection(name, Chaine());
}

void VIniFile::Clean() {
  sections_.clear();
  sectionsByName_.clear();
  sections_.emplace_back();  // the preamble, now empty
}

void VIniFile::Parse(std::string_view content) {
  sections_.clear();
  sectionsByName_.clear();
  sections_.emplace_back();  // the preamble: lines before the first section
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t newline = content.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? content.size() : newline;
    std::string_view text = content.substr(start, end - start);
    start = end + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const Chaine line(text.data(), static_cast<unsigned int>(text.size()));

    const unsigned int first = FirstNonBlank(line);
    const int close = line.Find(']', first);
    if (first < line.Length() && line[first] == '[' && close > 0) {
      AddSection(WithoutSurroundingBlanks(line.Mid(first + 1, static_cast<unsigned int>(close) - first - 1)), line);
      continue;
    }
    SectionDesc& section = sections_.back();
    const int equals = line.Find('=');
    const Chaine name = equals < 0
                            ? Chaine()
                            : UnescapedName(WithoutSurroundingBlanks(line.Left(static_cast<unsigned int>(equals))));
    if (equals < 0 || line[first] == ';' || name.IsEmpty()) {
      section.lines_.push_back({line, Chaine(), Chaine(), Chaine(), false, true});
      continue;
    }
    Chaine value = line.Mid(static_cast<unsigned int>(equals) + 1);
    section.lines_.push_back({line, name, value, value, true, true});
    ++section.m_LineCount;
  }
}

std::string VIniFile::Serialise() const {
  std::string content;
  for (const SectionDesc& section : sections_) {
    if (&section != &sections_.front()) {
      if (section.header_.IsEmpty()) {
        content += '[';
        AppendText(content, section.name_);
        content += ']';
      } else {
        AppendText(content, section.header_);
      }
      content += "\r\n";
    }
    for (const SectionDesc::Line& line : section.lines_) {
      if (line.fromFile && (!line.named || line.value == line.readValue)) {
        AppendText(content, line.raw);
      } else {
        AppendText(content, EscapedName(line.name));
        content += '=';
        AppendText(content, line.value);
      }
      content += "\r\n";
    }
  }
  return content;
}

bool VIniFile::Open(bool readOnly, bool mustExist) {
  if (m_IsOpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HANDLE file = readOnly ? CreateFileA(m_FileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                         : CreateFileA(m_FileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       mustExist ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD openError = GetLastError();
  std::string content;
  if (file == INVALID_HANDLE_VALUE) {
    if (!readOnly || mustExist || openError != ERROR_FILE_NOT_FOUND) return false;
  } else if (!ReadWhole(file, content)) {
    const DWORD readError = GetLastError();
    CloseHandle(file);
    SetLastError(readError);
    return false;
  }
  // OPEN_EXISTING never creates, and clears the last error on success as OPEN_ALWAYS does on a
  // creation: only an open that may create can tell it made the file.
  created_ = !readOnly && !mustExist && openError == ERROR_SUCCESS;
  if (readOnly && file != INVALID_HANDLE_VALUE) CloseHandle(file);  // readers hold nothing
  file_ = readOnly ? nullptr : file;
  readOnly_ = readOnly;
  Parse(content);
  readContent_ = Serialise();
  m_IsOpen = true;
  return true;
}

bool VIniFile::Close() {
  if (!m_IsOpen) return true;
  bool written = true;
  if (!readOnly_) {
    const std::string content = Serialise();
    if (content != readContent_) {
      written = WriteBack(content);
    } else if (created_ && content.empty()) {
      // Nothing was ever put in the file this open created: remove it while still holding it.
      SystemCalls::Unlink(PosixPath(m_FileName).c_str());
    }
  }
  Release();
  return written;
}

void VIniFile::Release() {
  // The handle of a file that the write-back replaced holds the last reference to the old
  // inode: its close frees that inode and may wait on the disk, which nothing here needs.
  if (file_ != nullptr) replaced_ ? CloseHandleInBackground(file_) : static_cast<void>(CloseHandle(file_));
  file_ = nullptr;
  replaced_ = false;
  sections_.clear();
  sectionsByName_.clear();
  readContent_ = std::string();
  m_IsOpen = false;
}

// Called while this object holds the file: nobody else replaces it meanwhile.
bool VIniFile::WriteBack(const std::string& content) {
  const std::string path = PosixPath(m_FileName);
  std::string message;
  const WriteDurability durability = m_DurableWriteBack ? WriteDurability::kDurable : WriteDurability::kAtomicOnly;
  if (WriteFileAtomically(path, content, message, durability)) {
    replaced_ = true;
    return true;
  }
  SetLastErrorFromErrno(errno, path.c_str());
  return false;
}
