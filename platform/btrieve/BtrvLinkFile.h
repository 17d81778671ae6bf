#pragma once
// A link file: a small text file in the dossier folder, at a data file's path, that says the
// data file lives in a table of a PostgreSQL server instead of in a database file.
//
//   vormak-link 1
//   server=<a service name, or libpq key=value pairs>
//   table=<1 to 48 ASCII letters, digits and underscores>
//
// Each line ends with LF or CRLF (the last one may end the file without it); the three lines
// come in that order, once each, and nothing else is allowed: no blank line, no comment, no
// space around `=`. Anything else in a file that starts with the marker `vormak-link` is
// refused with 30, so a damaged link never falls back to being read as a database.
//
// The server line never carries a password: the keywords password, passfile and sslpassword
// are refused (30), as are `options` (the engine sets its session itself), keywords libpq does
// not know or that change the protocol (replication), a keyword given twice, URIs and
// malformed quoting; a password
// comes from the user's own ~/.pgpass (or PGPASSFILE), never from the dossier folder. The line
// is parsed into keyword/value pairs here, and the engine hands those pairs to libpq as they
// are, so no text of the link file is ever spliced into a connection string or a statement.
// The table name becomes a quoted identifier of the engine's own alphabet (BtrvServerNames).
//
// Thread-safety: pure functions, but for Examine, which reads the file system.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/btrieve/BtrvFileSystem.h"

struct BtrvLink {
  // libpq keyword/value pairs, in the order given; a bare service name gives {"service", name}.
  std::vector<std::pair<std::string, std::string>> server;
  std::string table;

  bool operator==(const BtrvLink&) const = default;
};

class BtrvLinkFile {
 public:
  static constexpr std::size_t kMaxTableName = 48;
  static constexpr std::size_t kMaxSize = 4096;  // a longer file is not a link file (30)

  // True when `size` bytes at `bytes` start like a link file (its marker), so that they must
  // parse as one.
  static bool StartsLikeLink(const unsigned char* bytes, std::size_t size);
  // Reads the whole content of a link file. Returns 0, or 30 when it is not exactly a link
  // file of version 1.
  static int Parse(const unsigned char* bytes, std::size_t size, BtrvLink& link);
  // True when `name` is a valid table name: 1 to 48 ASCII letters, digits and underscores.
  static bool IsValidTableName(const std::string& name);

  // What the path of a data file names, read through the stand-ins' system calls: 0 with
  // `isLink` false for anything but a link file (a database, a damaged file, a folder, no file,
  // a file this process may not open: the SQLite engine judges those), 0 with `isLink` true
  // and `link` filled for a valid link file, 30 for a file that starts like a link file and is
  // not one, 2 when the file opened but could not be read. For a link file, `identity` (when
  // given) receives the link file's own device and inode.
  static int Examine(const std::string& path, bool& isLink, BtrvLink& link, BtrvFileIdentity* identity = nullptr);
};
