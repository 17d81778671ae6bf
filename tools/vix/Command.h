#pragma once
// What every command of vix shares: its exit statuses, where its output goes (a text for the
// terminal, or exactly one JSON document with --json), and the dossier it works on (the
// dictionary of a dossier folder, a table of it, an index in the text form checked against the
// table's variables).
//
// Exit statuses: 0 success; 1 when the library or the engine reports an error, or the
// dossier, its dictionary or a table cannot be opened; 2 for a usage error (the command line,
// an index text that names no variable of the table).
//
// Thread-safety: the application's thread only, as the library wants.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"
#include "model/VIxIndex.h"
#include "platform/dictionary/DDicoHandler.h"
#include "tools/vix/Json.h"

class DRubricTable;
struct DDicoOpener;

enum ExitStatus : int { kSuccess = 0, kFailure = 1, kUsage = 2 };

// Why a command cannot go on: its exit status and its message, in the terminal's characters.
struct Failure {
  int status = kFailure;
  std::string message;
};

class Output {
 public:
  // `indent` goes before every line of text (the demonstration indents what a command prints).
  explicit Output(bool json, std::string indent = "");

  bool IsJson() const { return json_; }
  bool Colours() const { return colours_; }
  // The command's document, on standard output (indented on a terminal).
  void Document(const Json& document) const;
  // One line of text on standard output, already in the terminal's characters.
  void Line(const std::string& text) const;
  // The failure's message on standard error; with --json, the document {"error": message} on
  // standard output too. Returns the failure's status.
  int Fail(const Failure& failure) const;
  // `text` in a colour (an SGR code such as "1;31") when colours are wanted.
  std::string Paint(const std::string& text, const char* colour) const;

 private:
  bool json_;
  bool colours_;
  std::string indent_;
};

// The dictionary of one dossier folder, open for the command's length.
class Dossier {
 public:
  // Opens the dictionary of `folder` (made absolute, so that a table in the folder above it
  // has a folder too; a path goes to the system as it stands).
  bool Open(const std::string& folder, Failure& failure);

  DDicoHandler& Handler() { return handler_; }
  const std::string& Folder() const { return folder_; }
  // The tables, in the dictionary's order.
  std::vector<DRubricTable*> Tables();
  // The table of that name (in the terminal's characters); a failure of status 1 when the
  // dictionary has none.
  DRubricTable* Table(const std::string& name, Failure& failure);
  // `text` (the terminal's characters) decoded as an index: a text without "%%" is unique and
  // not modifiable, as Encode writes such an index. A usage failure when it has no segment, or
  // a segment names no variable of the table or an element beyond the variable's count.
  bool Request(DRubricTable* table, const std::string& text, VIxIndex& index, Failure& failure);

 private:
  std::string folder_;
  DDicoHandler handler_;
};

// `text` followed by spaces up to `width` bytes, for the columns of a listing.
std::string Padded(std::string text, std::size_t width);

// A table's name in UTF-8.
std::string TableName(DRubricTable* table);
// A table's data file: its path as the operating system takes it (paths are bytes handed to
// the system as they stand, never code-page text).
std::string DataFileOf(DRubricTable* table);

// A process that has the dossier open: {"machine","user","pid","since"}.
Json OpenerJson(const DDicoOpener& opener);

// A time in the stamp file's form ("2027-01-02T17:37:50Z"), or null for a null stamp.
Json TimeJson(VTimeStamp stamp);
std::string TimeText(VTimeStamp stamp);
VTimeStamp Now();
// The time `seconds` (and `nanoseconds`) after 1970-01-01 UTC, as the system counts time.
VTimeStamp TimeOfUnixSeconds(std::int64_t seconds, long nanoseconds = 0);
