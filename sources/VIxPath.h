#pragma once
// VIxPath: the path rules of the library, as text operations (no disk access), shared by the
// data file, the lock file, the stamp file and the folder overview.
//
// A separator is "\", "/" or ":". A root is
// - a drive: a letter and a colon, alone or followed by one separator ("C:", "C:\");
// - a network share: two leading separators, a server name, a separator and a share name,
//   with the separator that follows it ("\\SRV\DATA\", "//srv/data/");
// - on POSIX, a single leading "/" (so Parent("/srv") is "/", as Parent("C:\DATA") is "C:\").
//
// Windows forms keep their rules as text, so "D:\DATA\CLIENT.BTR" and
// "/srv/dossiers/CO1/CLIENTS.DAT" are both valid paths; the platform modules hand "/" to the
// operating system.
//
// Thread-safety: stateless; every function may run on any thread. DataFilePath walks nothing
// but reads the table's handler path and flags, which the caller keeps stable, and the
// process's working folder.

#include "foundation/Chaine.h"
#include "model/VIxExport.h"

class DRubricTable;

class VIX_EXPORT VIxPath {
 public:
  VIxPath() = delete;

  // Length of the root that `path` starts with; 0 when it starts with none.
  static unsigned int RootLength(const Chaine& path);

  // Empty when `path` is only a root; otherwise `path` up to and including its last
  // separator; empty when it has none.
  static Chaine Directory(const Chaine& path);

  // The folder `path` names or lies in: `path` itself when it is only a root ("P:\",
  // "\\SRV\CO1\", "/"), otherwise Directory(path).
  static Chaine Folder(const Chaine& path);

  // Empty when `path` is only a root or has no separator. Otherwise, with i its last
  // separator: `path` up to and including i when that much is only a root, else up to i,
  // excluding it. Parent(Parent(p)) is the folder above p's folder, whether p names a folder
  // with a final separator or a file in it.
  static Chaine Parent(const Chaine& path);

  // `name` joined to `base`, then "." and ".." components resolved (ResolveDots).
  // - An empty name gives `base` (resolved).
  // - A name that stands alone (it starts with a root of its own: "\\SRV\...", "C:\...",
  //   "C:/...", or on POSIX "/...") is taken without `base`.
  // - A name that starts with "\" follows the root of `base`.
  // - Otherwise the name follows `base`, with one separator between them when `base` is not
  //   empty and does not end with one: "/" when `base` uses "/" only, else "\".
  static Chaine Join(const Chaine& base, const Chaine& name);

  // Drops "." components; a ".." component removes itself and the component before it. The
  // root is never removed: a ".." right after it goes alone. A ".." at the start of a relative
  // path has nothing before it and stays. Separators are kept as they are.
  static Chaine ResolveDots(const Chaine& path);

  // The path of a file beside `dataFile`, with the same base name and `extension` (".ilk")
  // in place of its last extension (appended when the name has none), "." and ".." resolved.
  // Empty when `dataFile` is empty.
  static Chaine WithExtension(const Chaine& dataFile, const char* extension);

  // The lock file (".ilk") and the stamp file (".ist") of a data file: WithExtension, or empty
  // when the data file is itself named as a lock or stamp file (IsLockOrStampFileName), which
  // would be its own lock or stamp file. Two data files that differ only in their extension
  // ("CLIENTS.DAT", "CLIENTS.BAK") share both files.
  static Chaine LockFileOf(const Chaine& dataFile);
  static Chaine StampFileOf(const Chaine& dataFile);
  // The last extension of the path's name is ".ilk" or ".ist", in any letter case (a shared
  // folder may not tell "CLIENTS.ILK" from "CLIENTS.ilk").
  static bool IsLockOrStampFileName(const Chaine& path);

  // The data file of a dictionary table: the table's file name joined to a base folder chosen
  // by the table's flags: the folder above the dictionary's folder (0x10000), else the common
  // tables folder (0x20000), else the dictionary's folder. The dictionary's folder is taken
  // once, as an absolute path with "." and ".." resolved: a dictionary opened by a relative
  // path ("CO1") is found from the working folder (GetFullPathNameA), so its tables and those
  // of the folder above it get absolute paths alike. A dictionary at a root (a drive, a share,
  // "/") has that root as its folder, and as the folder above it too. When the base folder
  // comes out empty (no dictionary path, a working folder that cannot be read, no common
  // tables folder), the result is empty rather than a path relative to the working folder,
  // where each machine would look in a folder of its own. Reads the working folder, never the
  // disk.
  static Chaine DataFilePath(DRubricTable* table);
};
