/*
 * Works on path text to find a table's data file and to name the files kept beside a data file.
 * RootLength marks the leading part that must survive; Directory, Folder, Parent and ResolveDots
 * rely on it. Join picks the form of its result from the first characters of the name, then passes
 * it through ResolveDots. DataFilePath makes the dictionary path absolute, chooses a base folder
 * by the table's flags and joins the file name last. A path that cannot be determined comes back
 * as an empty string.
 */
#include "sources/VIxPath.h"

#include <string>
#include <vector>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/mfc/CString.h"
#include "platform/utils/CommonTablesPath.h"
#include "platform/win32/Win32Find.h"

namespace {

constexpr const char* kSeparators = "\\/:";
constexpr const char* kLockExtension = ".ilk";
constexpr const char* kStampExtension = ".ist";

// The colon is a separator but not a slash: "C:X.DAT" splits after "C:", while the share tests
// look at slashes alone. Keep this set equal to kSeparators, because ResolveDots splits with this
// function and the folder functions search with that string.
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
bool IsSlash(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Index of the first "\" or "/" at or after `from`, or `length` when there is none.
unsigned int NextSlash(const Chaine& path, unsigned int from) {
  while (from < path.Length() && !IsSlash(path[from])) ++from;
  return from;
}

bool IsOnlyRoot(const Chaine& path) { return !path.IsEmpty() && VIxPath::RootLength(path) == path.Length(); }

bool StandsAlone(const Chaine& name) {
  const unsigned int length = name.Length();
  if (length >= 2 && IsSlash(name[0u]) && IsSlash(name[1u])) return true;
  if (length >= 3 && name[1u] == ':' && IsSlash(name[2u])) return true;
  return length >= 1 && name[0u] == '/';
}

// `path` as an absolute path with "." and ".." resolved: one without a root of its own (nor a
// leading separator, which names the operating system's root) is made absolute against the
// working folder. Empty when the working folder cannot be read.
Chaine AbsolutePath(const Chaine& path) {
  if (path.IsEmpty() || VIxPath::RootLength(path) > 0 || IsSlash(path[0u])) return VIxPath::ResolveDots(path);
  // Called without a buffer, GetFullPathNameA returns the size it needs, terminating null
  // included; the second call returns the length without that null.
  const DWORD needed = GetFullPathNameA(path, 0, nullptr, nullptr);
  if (needed == 0) return Chaine();
  std::string full(needed, '\0');
  const DWORD length = GetFullPathNameA(path, needed, full.data(), nullptr);
  // A successful length is therefore below needed. A larger one means the working folder changed
  // to a longer path between the two calls, and the buffer then holds no usable result.
  if (length == 0 || length >= needed) return Chaine();
  return VIxPath::ResolveDots(Chaine(full.data(), length));
}

// The separator a join puts after `base`: "/" for a base written with "/" only.
char JoinSeparator(const Chaine& base) { return base.Find('/') >= 0 && base.Find('\\') < 0 ? '/' : '\\'; }

}  // namespace

unsigned int VIxPath::RootLength(const Chaine& path) {
  const unsigned int length = path.Length();
  if (length >= 2 && IsLetter(path[0u]) && path[1u] == ':') {
    return length >= 3 && IsSlash(path[2u]) ? 3 : 2;
  }
  if (length >= 2 && IsSlash(path[0u]) && IsSlash(path[1u])) {
    // In "\\SRV\DATA\X.DAT" the slash after the server is at 5 and the one after the share at 10,
    // so the root is 11 long. If either slash is absent, the whole text is the root.
    const unsigned int afterServer = NextSlash(path, 2);
    if (afterServer >= length) return length;
    const unsigned int afterShare = NextSlash(path, afterServer + 1);
    return afterShare >= length ? length : afterShare + 1;
  }
  return length >= 1 && path[0u] == '/' ? 1 : 0;
}

Chaine VIxPath::Directory(const Chaine& path) {
  // Without this test "C:\" would be returned as its own directory, since its last character is a
  // separator.
  if (IsOnlyRoot(path)) return Chaine();
  const int last = path.FindLastOf(kSeparators);
  return last < 0 ? Chaine() : path.Left(static_cast<unsigned int>(last) + 1);
}

Chaine VIxPath::Folder(const Chaine& path) { return IsOnlyRoot(path) ? path : Directory(path); }

Chaine VIxPath::Parent(const Chaine& path) {
  if (IsOnlyRoot(path)) return Chaine();
  const int last = path.FindLastOf(kSeparators);
  if (last < 0) return Chaine();
  const Chaine withSeparator = path.Left(static_cast<unsigned int>(last) + 1);
  // "C:\DATA\X.DAT" is cut to "C:\DATA". From there the separator at 2 is kept, because "C:"
  // without it would mean the current folder of that drive.
  return IsOnlyRoot(withSeparator) ? withSeparator : path.Left(static_cast<unsigned int>(last));
}

Chaine VIxPath::Join(const Chaine& base, const Chaine& name) {
  if (name.IsEmpty()) return ResolveDots(base);
  if (StandsAlone(name)) return ResolveDots(name);
  if (name[0u] == '\\') {
    const Chaine root = base.Left(RootLength(base));
    // Exactly one separator must remain: root "C:\" takes "\X.DAT" without its first character,
    // while roots "C:" and "\\SRV\DATA" need the name's own backslash.
    const bool rootEndsWithSlash = !root.IsEmpty() && IsSlash(root[root.Length() - 1]);
    return ResolveDots(root + (rootEndsWithSlash ? name.Mid(1) : name));
  }
  if (base.IsEmpty()) return ResolveDots(name);
  const bool baseBringsOne = IsSeparator(base[base.Length() - 1]);
  if (baseBringsOne) {
    return ResolveDots(base + (IsSeparator(name[0u]) ? name.Mid(1) : name));
  }
  return ResolveDots(base + JoinSeparator(base) + name);
}

Chaine VIxPath::ResolveDots(const Chaine& path) {
  struct Component {
    Chaine textWithSeparator;  // "DATA\", "X.DAT"
    bool isDotDot;
  };
  const unsigned int rootLength = RootLength(path);
  std::vector<Component> kept;
  unsigned int start = rootLength;
  // For "C:\DATA\..\X.DAT" the root is 3 long, "DATA\" is kept, ".." removes it, and the result is
  // "C:\X.DAT". Each pass advances at least one character, since an empty component still spans
  // its separator.
  while (start < path.Length()) {
    unsigned int end = start;
    while (end < path.Length() && !IsSeparator(path[end])) ++end;
    const unsigned int spanned = (end < path.Length() ? end + 1 : end) - start;
    const Chaine component = path.Mid(start, end - start);
    if (component == "..") {
      // A kept ".." must not be cancelled by the next one: "..\..\A" climbs two folders and stays
      // whole.
      if (!kept.empty() && !kept.back().isDotDot) {
        kept.pop_back();
      } else if (rootLength == 0) {
        kept.push_back({path.Mid(start, spanned), true});
      }
    } else if (component != ".") {
      kept.push_back({path.Mid(start, spanned), false});
    }
    start += spanned;
  }
  Chaine resolved = path.Left(rootLength);
  for (const Component& component : kept) resolved += component.textWithSeparator;
  return resolved;
}

Chaine VIxPath::WithExtension(const Chaine& dataFile, const char* extension) {
  if (dataFile.IsEmpty()) return Chaine();
  const int last = dataFile.FindLastOf(kSeparators);
  const unsigned int nameStart = last < 0 ? 0 : static_cast<unsigned int>(last) + 1;
  // The dot is searched in the name alone, so "C:\CO.1\CLIENTS" gains the extension at its end
  // instead of being cut inside the folder name.
  const Chaine name = dataFile.Mid(nameStart);
  const int dot = name.ReverseFind('.');
  const Chaine baseName = dot < 0 ? name : name.Left(static_cast<unsigned int>(dot));
  return Join(dataFile.Left(nameStart), baseName + extension);
}

bool VIxPath::IsLockOrStampFileName(const Chaine& path) {
  const int last = path.FindLastOf(kSeparators);
  const Chaine name = path.Mid(last < 0 ? 0 : static_cast<unsigned int>(last) + 1);
  const int dot = name.ReverseFind('.');
  if (dot < 0) return false;
  const Chaine extension = name.Mid(static_cast<unsigned int>(dot));
  return extension.IsSameNoCase(kLockExtension) || extension.IsSameNoCase(kStampExtension);
}

Chaine VIxPath::LockFileOf(const Chaine& dataFile) {
  return IsLockOrStampFileName(dataFile) ? Chaine() : WithExtension(dataFile, kLockExtension);
}

Chaine VIxPath::StampFileOf(const Chaine& dataFile) {
  return IsLockOrStampFileName(dataFile) ? Chaine() : WithExtension(dataFile, kStampExtension);
}

Chaine VIxPath::DataFilePath(DRubricTable* table) {
  if (table == nullptr || table->m_pHandler == nullptr) return Chaine();
  const Chaine dictionaryPath = AbsolutePath(table->m_pHandler->GetPath());
  const Chaine dictionaryFolder = Folder(dictionaryPath);
  const Chaine name(table->GetFileName());
  Chaine base;
  if ((table->m_dwFlags & DRubricTable::kFileInParentFolder) != 0) {
    // The parent flag wins when both flags are set. For "C:\CO1\D.DIC" the two steps give
    // "C:\CO1", then "C:\". For "C:\D.DIC" they would give "C:\", then nothing, hence the separate
    // case for a root.
    base = IsOnlyRoot(dictionaryFolder) ? dictionaryFolder : Parent(Parent(dictionaryPath));
  } else if ((table->m_dwFlags & DRubricTable::kFileInCommonFolder) != 0) {
    CString folder;
    GetCommonTablesPath(folder, true);
    base = Chaine(folder);
  } else {
    base = dictionaryFolder;
  }
  const Chaine path = Join(base, name);
  // A file name with a root of its own, such as "D:\X.DAT", is still returned when the base is
  // empty, because it does not depend on the base.
  return base.IsEmpty() && RootLength(path) == 0 ? Chaine() : path;
}
