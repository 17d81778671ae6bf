// What vix does with its command line: help and version, usage errors (exit 2), and the
// dossier, dictionary or table that cannot be opened (exit 1, with --json a document that
// says so).
#include <gtest/gtest.h>

#include "tests/vix/VixTestSupport.h"

namespace {

class VixUsage : public ::testing::Test {
 protected:
  // Each test gets a fresh dossier, so one that spoils its dictionary does not disturb the others.
  void SetUp() override { MakeTestDossier(folder.Path()); }
  ScratchFolder folder{"vix-usage"};
};

TEST_F(VixUsage, EveryCommandHasItsHelpAndTheToolItsVersion) {
  // The usage line must name the command itself, so a general help text shown in its place would
  // not pass.
  for (const char* command : {"sample", "keys", "explain", "get", "drop", "drop-all", "locks", "stamps", "who",
                              "builds", "scan", "demo"}) {
    const VixRun run = RunVix({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.out.find(std::string("Usage: vix ") + command), std::string::npos) << run.out;
  }
  const VixRun top = RunVix({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("explain"), std::string::npos);
  const VixRun version = RunVix({"--version"});
  EXPECT_EQ(version.status, 0);
  // VIX_VERSION is joined to its neighbours at compile time and must therefore be a string
  // literal. The whole output is compared, so an extra line fails the test.
  EXPECT_EQ(version.out, "vix " VIX_VERSION "\n");
}

TEST_F(VixUsage, UsageErrorsExitWithTwoAndSayWhy) {
  const std::string dir = folder.Path();
  // Each case pairs a command line with a fragment of the complaint. Some fail on the words alone,
  // others only against the dossier: 200 is turned down as a value of --key, while 7 is accepted
  // there and fails because table T has keys 0 to 3. F[2] is one past the end, since elements
  // count from 0 and F has two. "many" fails because key 2 starts with D, an integer.
  struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{}, "subcommand"},
      {{"frobnicate"}, "frobnicate"},
      {{"keys"}, "DIR is required"},
      {{"keys", dir}, "TABLE is required"},
      {{"keys", dir, "T", "--colour"}, "--colour"},
      {{"explain", dir, "T"}, "INDEX is required"},
      {{"explain", dir, "T", "NOSUCH%%DM"}, "NOSUCH, which is no variable of table T"},
      {{"get", dir, "T", "B,nosuch"}, "nosuch, which is no variable"},
      {{"drop", dir, "T", "F[2]"}, "element 2 of F, which has 2 element(s)"},
      {{"explain", dir, "T", "%%DM"}, "names no variable"},
      {{"scan", dir, "T"}, "--key is required"},
      {{"scan", dir, "T", "--key", "200"}, "--key"},
      {{"scan", dir, "T", "--key", "7"}, "has no key 7"},
      {{"scan", dir, "T", "--key", "2", "--from", "many"}, "not a value of the key's first variable D"},
      {{"sample", dir, "--records", "lots"}, "--records"},
  };
  for (const Case& c : cases) {
    const VixRun run = RunVix(c.args);
    std::string line;
    // Rebuilt only to label a failure with the command line that caused it.
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(run.status, 2) << line << "\n" << run.out << run.err;
    // Both outputs are searched together, so the test fixes the wording but not the stream it goes
    // to.
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << line << "\n" << run.out << run.err;
  }
}

TEST_F(VixUsage, AMissingDossierOrTableExitsWithOneAndTheJsonDocumentSaysSo) {
  // A path inside the scratch folder that is never created.
  const std::string missing = folder.File("no-such-dossier");
  // The two groups separate a folder that is absent from a table that is absent in a good dossier.
  // The who command has a message of its own for the first.
  struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"keys", missing, "T", "--json"}, "no such dossier folder"},
      {{"locks", missing, "--json"}, "no such dossier folder"},
      {{"builds", missing, "--json"}, "no such dossier folder"},
      {{"who", missing, "--json"}, "no dossier here"},
      {{"keys", folder.Path(), "NOTABLE", "--json"}, "no table NOTABLE"},
      {{"get", folder.Path(), "NOTABLE", "A", "--json"}, "no table NOTABLE"},
      {{"stamps", folder.Path(), "NOTABLE", "--json"}, "no table NOTABLE"},
      {{"scan", folder.Path(), "NOTABLE", "--key", "0", "--json"}, "no table NOTABLE"},
  };
  for (const Case& c : cases) {
    const VixRun run = RunVix(c.args);
    EXPECT_EQ(run.status, 1) << c.args[0] << ": " << run.err;
    // The same fragment must reach a person on standard error and a program in the JSON document,
    // so a failing command still has to write a whole document.
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    // A document without "error" gives an empty text here, which fails the search instead of
    // throwing.
    EXPECT_NE(run.Json().value("error", "").find(c.said), std::string::npos) << run.out;
  }
  // A folder whose dictionary is not one names the file and the fault.
  WriteWholeFile(folder.File("dictionary.json"), "{\"format\": \"vormakdico\"");
  // The text just written lacks its closing brace, so the parser reaches the end too early. It
  // replaces the dictionary that SetUp made, which is why this part comes after the loop: the
  // cases above need that dictionary.
  const VixRun bad = RunVix({"keys", folder.Path(), "T"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("dictionary.json: parse error"), std::string::npos) << bad.err;
}

}  // namespace
