#pragma once
// An INI file: sections of named lines ("[Section]", "name=value"), read whole at Open and
// written back whole at Close.
//
// Syntax. Lines end with LF or CR LF (both read alike; written as CR LF). A line whose first
// non-blank byte is "[" and that holds a "]" starts a section, named by the text between them
// without surrounding blanks. A line with "=" is a named line: its name is the text before the
// first "=" without surrounding blanks, its value every byte after it, blanks included. Every
// other line (blank lines, ";" comments, malformed lines) and the lines before the first
// section are kept as they stand, in place, and are not named lines. Any name round-trips:
// the bytes the line form would change ("=" anywhere, CR and LF, ";" or "[" first, a blank
// first or last) are written as the byte 0x10 and two hexadecimal digits, as is 0x10 itself,
// and read back so; a name without 0x10 reads as it stands. Section and line names
// are found without regard to case (the shared case folding); the first of two equal names
// wins. Bytes are kept as they are: no code page is assumed.
//
// Size and time. A file larger than kMaxFileSize is refused before anything of it is read
// (ERROR_FILE_TOO_LARGE): INI files lie in shared folders that anyone may write into, and
// none that the system writes comes near that size. Reading, finding a section by name and
// writing back take time in proportion to the file's size.
//
// Sharing. Open(false, ...) opens for reading and writing and excludes every other such open
// of the same file, by another object of this process or by another process or machine; it
// never waits: while another holds the file it fails at once. That exclusion holds also while
// the file does not exist yet (the open creates it; when it is left empty and unchanged, Close
// removes it again). Open(true, ...) reads the file whoever holds it, takes no lock and never
// writes back. A file that another opener replaces with a new content while this object reads
// it is read whole in either its old or its new form. Both opens refuse, at once, what is not
// a regular file (ERROR_ACCESS_DENIED): a FIFO never keeps them waiting.
//
// Write-back. Close of a read-and-write open writes the file only when its content changed,
// and atomically: a temporary file in the same folder with the old file's mode, written and
// flushed to disk, renamed over the file, then the folder flushed (AtomicFileWrite.h, which
// also removes the temporary files that writers killed in the middle left). A crash at any
// moment leaves the old or the new file, never a mix. A write-back that fails (a full disk,
// an I/O error) leaves the old file, and Close returns false with the error in GetLastError;
// the object is closed either way. Close of an object that is not open does nothing, so a
// second Close can never write an old content over a newer one. A file whose content is only a
// hint (m_DurableWriteBack false) is written back without the two flushes, which wait for the
// disk: still replaced in one step, but a crash may lose the last seconds of its write-backs
// (WriteDurability::kAtomicOnly of AtomicFileWrite.h). Close returns without waiting for the
// old file's handle to close: the new file is in its place by then, and the old one is closed
// on another thread (BackgroundClose.h), as its freeing may wait on the disk.
//
// Thread-safety: one object is used by one thread at a time; distinct objects may be used on
// distinct threads, for the same file as well (the sharing rule above applies between them).

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/CaseFolding.h"
#include "foundation/Chaine.h"
#include "platform/win32/Win32Types.h"

class VIniFile {
 public:
  // The named lines of one section, in file order.
  class SectionDesc {
   public:
    // Number of named lines.
    unsigned int m_LineCount = 0;

    // Name of the named line at `position` (from 0); empty beyond the last.
    const Chaine& GetLineName(unsigned int position) const;
    bool HasLine(const Chaine& name) const;
    // Value of the named line; empty when there is none.
    Chaine operator[](const Chaine& name) const;
    // The value of the named line, to read or change; the line is appended when missing.
    Chaine& NamedLine(const Chaine& name);
    // Removes the named line; false when there was none.
    bool RemoveLine(const Chaine& name);
    // Removes every line of the section, the kept unnamed ones too.
    void Clean();
    // Calls visit(name, value) for each named line, in file order, in one walk (GetLineName
    // and operator[] search from the first line at each call, so a walk through them grows
    // with the square of the line count).
    template <class Visit>
    void ForEachLine(Visit&& visit) const {
      for (const Line& line : lines_)
        if (line.named) visit(line.name, line.value);
    }
    // The same for the lines a reader by name finds: each named line whose name no earlier
    // line of the section has (without regard to case), in file order, in one walk.
    template <class Visit>
    void ForEachDistinctLine(Visit&& visit) const {
      std::unordered_set<std::string_view, NoCaseHash, NoCaseEqual> seen(m_LineCount);
      ForEachLine([&](const Chaine& name, const Chaine& value) {
        if (seen.insert(std::string_view(name, name.Length())).second) visit(name, value);
      });
    }

   private:
    friend class VIniFile;
    struct Line {
      Chaine raw;   // the line as read
      Chaine name;  // empty for an unnamed line
      Chaine value;
      Chaine readValue;  // the value as read: an unchanged line is written back as read
      bool named;
      bool fromFile;  // false for a line made here
    };
    const Line* Find(const Chaine& name) const;

    Chaine name_;
    Chaine header_;  // the header line as read (empty for a section made here or the preamble)
    std::list<Line> lines_;
  };

  // The largest file Open reads: 16 MiB.
  static constexpr unsigned long kMaxFileSize = 16ul << 20;

  VIniFile() = default;
  explicit VIniFile(const Chaine& fileName) : m_FileName(fileName) {}
  VIniFile(const VIniFile&) = delete;
  VIniFile& operator=(const VIniFile&) = delete;
  // Closes the file as Close does.
  ~VIniFile();

  // The path Open opens; "\" and "/" are both separators. Set it while the file is not open.
  Chaine m_FileName;
  // True between a successful Open and Close.
  bool m_IsOpen = false;
  // Whether Close flushes the written file and its folder to disk before it returns.
  bool m_DurableWriteBack = true;

  // Opens m_FileName for reading only or for reading and writing and reads it whole. A missing
  // file opens as empty unless `mustExist`. False, with the Windows error in GetLastError, when
  // it cannot be opened or read, when another object holds it (ERROR_SHARING_VIOLATION for a
  // read-and-write open), when it holds more than kMaxFileSize bytes (ERROR_FILE_TOO_LARGE),
  // or when this object is already open (ERROR_INVALID_PARAMETER).
  bool Open(bool readOnly, bool mustExist);
  // Writes the changes back (read-and-write opens only) and closes. True when nothing needed
  // writing or the file was written; the file is closed either way.
  bool Close();

  bool HasSection(const Chaine& name) const;
  // The section; a missing one reads as a section without lines. Constant time.
  const SectionDesc& Section(const Chaine& name) const;
  // The section, appended when missing. Constant time.
  SectionDesc& Section(const Chaine& name);
  // Removes every section and every line before the first one: what is set afterwards is the
  // whole content that Close writes back.
  void Clean();

 private:
  void Parse(std::string_view content);
  std::string Serialise() const;
  bool WriteBack(const std::string& content);
  SectionDesc& AddSection(const Chaine& name, const Chaine& header);
  const SectionDesc* FindSection(const Chaine& name) const;
  void Release();

  std::list<SectionDesc> sections_;  // the first one is the preamble, without a name
  // The first section of each name, by its name without regard to case; the views are those
  // of the sections' own names, which never change.
  std::unordered_map<std::string_view, SectionDesc*, NoCaseHash, NoCaseEqual> sectionsByName_;
  std::string readContent_;
  HANDLE file_ = nullptr;  // the read-and-write open's handle, which holds the exclusion
  bool readOnly_ = true;
  bool created_ = false;   // the open created the file
  bool replaced_ = false;  // the write-back renamed a new file over the one file_ holds
};
