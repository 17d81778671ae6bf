// Link files: what parses, what is refused with 30, and what a data file's path names.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/btrieve/BtrvLinkFile.h"
#include "platform/btrieve/btrcall.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Passes the length along with the pointer, so that text with a NUL inside reaches the parser
// whole.
int ParseText(const std::string& text, BtrvLink& link) {
  return BtrvLinkFile::Parse(reinterpret_cast<const unsigned char*>(text.data()), text.size(), link);
}

// A server value without an equals sign is a service name and comes back as one pair with the
// keyword "service"; otherwise each keyword and value makes a pair, compared in the order the file
// gives them. Quotes and escapes are gone from the result, so 'it\'s' in the file becomes it's.
TEST(BtrvLinkFileTest, ValidLinksGiveTheirPairsAndTable) {
  // An empty value is accepted here because it is quoted; the bare "host=" is among the refused
  // cases. The table name of 48 characters is the longest allowed, and the refused cases hold one
  // of 49.
  const struct {
    const char* name;
    std::string text;
    Pairs server;
    std::string table;
  } cases[] = {
      {"service name, LF", "vormak-link 1\nserver=dossiers\ntable=CLIENTS\n", {{"service", "dossiers"}}, "CLIENTS"},
      {"CRLF, no final newline",
       "vormak-link 1\r\nserver=srv-1.prod\r\ntable=a_1",
       {{"service", "srv-1.prod"}},
       "a_1"},
      {"key=value pairs",
       "vormak-link 1\nserver=host=/run/pg port=5433 dbname=co1 user=vix\ntable=T\n",
       {{"host", "/run/pg"}, {"port", "5433"}, {"dbname", "co1"}, {"user", "vix"}},
       "T"},
      {"spaces around = and quoted values with escapes",
       "vormak-link 1\nserver=host = 'a b' application_name='it\\'s' sslmode=verify-full\ntable=T\n",
       {{"host", "a b"}, {"application_name", "it's"}, {"sslmode", "verify-full"}},
       "T"},
      {"empty quoted value", "vormak-link 1\nserver=dbname=''\ntable=T\n", {{"dbname", ""}}, "T"},
      {"48-character table",
       "vormak-link 1\nserver=s\ntable=" + std::string(48, 'x') + "\n",
       {{"service", "s"}},
       std::string(48, 'x')},
  };
  for (const auto& c : cases) {
    BtrvLink link;
    // Stops the test at a refused link, since the pairs and table compared next would mean
    // nothing.
    ASSERT_EQ(ParseText(c.text, link), BTRV_STATUS_SUCCESS) << c.name;
    EXPECT_EQ(link.server, c.server) << c.name;
    EXPECT_EQ(link.table, c.table) << c.name;
  }
}

// Each text strays from a valid link in one respect, so that a refusal can be put down to that
// rule. Several would be well-formed connection settings, such as a password, options or a URI,
// and are refused because a link may not carry them.
TEST(BtrvLinkFileTest, AnythingElseIsRefusedWith30) {
  // The NUL is added as a separate one-character string, because a literal converted to
  // std::string would end at it and the rest of the text would be lost.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"another version", "vormak-link 2\nserver=s\ntable=T\n"},
      {"space after the version", "vormak-link 1 \nserver=s\ntable=T\n"},
      {"lines in another order", "vormak-link 1\ntable=T\nserver=s\n"},
      {"a blank line", "vormak-link 1\n\nserver=s\ntable=T\n"},
      {"a fourth line", "vormak-link 1\nserver=s\ntable=T\nowner=x\n"},
      {"a trailing empty line", "vormak-link 1\nserver=s\ntable=T\n\n"},
      {"a lone CR", "vormak-link 1\rserver=s\ntable=T\n"},
      {"a CR inside a line", "vormak-link 1\nserver=s\r\rtable=T\n"},
      {"a NUL", "vormak-link 1\nserver=s" + std::string(1, '\0') + "\ntable=T\n"},
      {"no server", "vormak-link 1\ntable=T\n"},
      {"an empty server", "vormak-link 1\nserver=\ntable=T\n"},
      {"a space before =", "vormak-link 1\nserver =s\ntable=T\n"},
      {"a service name with a space", "vormak-link 1\nserver=my service\ntable=T\n"},
      {"a password", "vormak-link 1\nserver=host=h password=secret\ntable=T\n"},
      {"a password file", "vormak-link 1\nserver=host=h passfile=./pw\ntable=T\n"},
      {"an SSL key password", "vormak-link 1\nserver=host=h sslpassword=x\ntable=T\n"},
      {"session options", "vormak-link 1\nserver=host=h options='-c search_path=x'\ntable=T\n"},
      {"replication", "vormak-link 1\nserver=host=h replication=database\ntable=T\n"},
      {"an unknown keyword", "vormak-link 1\nserver=host=h colour=blue\ntable=T\n"},
      {"a keyword twice", "vormak-link 1\nserver=host=a host=b\ntable=T\n"},
      {"a URI", "vormak-link 1\nserver=postgresql://u:pw@h/db\ntable=T\n"},
      {"an unclosed quote", "vormak-link 1\nserver=host='h\ntable=T\n"},
      {"a quote glued to more", "vormak-link 1\nserver=host='h'x\ntable=T\n"},
      {"a keyword without value", "vormak-link 1\nserver=host=\ntable=T\n"},
      {"a backslash at the end", "vormak-link 1\nserver=host=h\\\ntable=T\n"},
      {"an empty table", "vormak-link 1\nserver=s\ntable=\n"},
      {"a 49-character table", "vormak-link 1\nserver=s\ntable=" + std::string(49, 'x') + "\n"},
      {"a quoted table", "vormak-link 1\nserver=s\ntable=\"T\"\n"},
      {"a table with a dot", "vormak-link 1\nserver=s\ntable=public.T\n"},
      {"a table with a non-ASCII letter", "vormak-link 1\nserver=s\ntable=CAF\xC9\n"},
      {"too long a file", "vormak-link 1\nserver=host=" + std::string(4096, 'h') + "\ntable=T\n"},
  };
  for (const auto& c : cases) {
    BtrvLink link;
    // Filled beforehand so that the comparison below can tell a link that Parse cleared from one
    // it never touched.
    link.table = "left over";
    EXPECT_EQ(ParseText(c.text, link), BTRV_STATUS_NOT_A_DATA_FILE) << c.name;
    // Nothing read before the fault may remain. In the case of the empty table, for example, the
    // server line has already been seen when the parser meets the error, yet the link must equal a
    // new one.
    EXPECT_EQ(link, BtrvLink()) << c.name;
  }
}

// The status and the flag answer different questions. Success with false means that the path names
// no link, as for a database, an empty file, a folder or nothing at all, while the refusal is for
// a file that begins like a link but is not a valid one.
TEST(BtrvLinkFileTest, ExamineTellsLinksFromEverythingElse) {
  ScratchFolder folder;
  WriteWholeFile(folder.File("LINK.DAT"), "vormak-link 1\nserver=s\ntable=T\n");
  WriteWholeFile(folder.File("BROKEN.DAT"), "vormak-link 1\nserver=s\n");
  // Shares its first letters with a link but has no proper version line. It must be refused and
  // not passed on as some other kind of file.
  WriteWholeFile(folder.File("MARKER.DAT"), "vormak-linkage");
  // The explicit length of 16 keeps the zero byte that ends SQLite's header text; without it the
  // string would stop after 15 characters.
  WriteWholeFile(folder.File("DB.DAT"), std::string("SQLite format 3\0", 16) + std::string(8000, 'x'));
  WriteWholeFile(folder.File("EMPTY.DAT"), "");
  // Starts with three valid lines, so reading only the beginning of the file would wrongly accept
  // it.
  WriteWholeFile(folder.File("LONG.DAT"), "vormak-link 1\nserver=s\ntable=T\n" + std::string(5000, '#'));
  ASSERT_EQ(mkdir(folder.File("FOLDER.DAT").c_str(), 0700), 0);
  // MISSING.DAT is deliberately not among the files written above.
  const struct {
    const char* name;
    int status;
    bool isLink;
  } cases[] = {
      {"LINK.DAT", BTRV_STATUS_SUCCESS, true},
      {"BROKEN.DAT", BTRV_STATUS_NOT_A_DATA_FILE, false},
      {"MARKER.DAT", BTRV_STATUS_NOT_A_DATA_FILE, false},
      {"DB.DAT", BTRV_STATUS_SUCCESS, false},
      {"EMPTY.DAT", BTRV_STATUS_SUCCESS, false},
      {"LONG.DAT", BTRV_STATUS_NOT_A_DATA_FILE, false},
      {"FOLDER.DAT", BTRV_STATUS_SUCCESS, false},
      {"MISSING.DAT", BTRV_STATUS_SUCCESS, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so the check passes only if Examine sets the
    // flag itself, to false as well as to true.
    bool isLink = !c.isLink;
    BtrvLink link;
    EXPECT_EQ(BtrvLinkFile::Examine(folder.File(c.name), isLink, link), c.status) << c.name;
    EXPECT_EQ(isLink, c.isLink) << c.name;
    // The table is compared only for a real link, as the other cases have none to give.
    if (c.isLink) {
      EXPECT_EQ(link.table, "T");
    }
  }
}

}  // namespace
