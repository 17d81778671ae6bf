// The sample dossier (deterministic for a seed, never over somebody's files), the text the
// terminal gets in its own character set, and the demonstration run to its end.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/vix/VixTestSupport.h"

namespace {

using nlohmann::json;

// Every table's records, in the order of key 0.
json Records(const std::string& dir) {
  json all = json::object();
  // A limit of 0 means no limit, so two dossiers are compared over whole tables and not over a
  // first page.
  for (const char* table : {"CLIENTS", "INVOICES", "LINES", "ARTICLES"}) {
    all[table] = RunVix({"scan", dir, table, "--key", "0", "--limit", "0", "--json"}).Json()["records"];
  }
  return all;
}

TEST(VixSample, TheSameSeedGivesTheSameDossierAndAnotherSeedAnotherOne) {
  ScratchFolder root{"vix-sample"};
  const std::string first = root.File("first");
  // The second and third dossiers get parent folders of their own because the sample puts
  // ARTICLES.DAT in the folder above the dossier. Side by side with the first, they would meet its
  // catalogue and be refused, as the next test shows.
  const std::string second = root.File("second/dossier");
  const std::string other = root.File("other/dossier");
  ASSERT_EQ(RunVix({"sample", first, "--records", "40", "--seed", "7"}).status, 0);
  ASSERT_EQ(RunVix({"sample", second, "--records", "40", "--seed", "7"}).status, 0);
  ASSERT_EQ(RunVix({"sample", other, "--records", "40", "--seed", "8"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(root.File("ARTICLES.DAT"))) << "the catalogue lies in the folder above";

  const json records = Records(first);
  for (const char* table : {"CLIENTS", "INVOICES", "LINES", "ARTICLES"}) EXPECT_EQ(records[table].size(), 40u);
  EXPECT_EQ(Records(second), records);
  // A different seed has to show in the invoices; the other tables are not compared.
  EXPECT_NE(Records(other)["INVOICES"], records["INVOICES"]);

  // What the sample promises: a repeated variable, keys of several segments, dates, amounts.
  const json invoice = records["INVOICES"][0];
  // The repeated variable comes out as an array with one entry per element, here three.
  EXPECT_EQ(invoice["VAT"].size(), 3u);
  EXPECT_EQ(invoice["DATE"].get<std::string>().size(), 10u);
  EXPECT_TRUE(invoice["TOTAL"].is_number());
  // A walk from a client starts at that client's invoices, whose dates run descending.
  const std::string client = invoice["CLIENT"];
  // The value after --from covers just the first variable of key 1, the client, so the scan begins
  // at the first entry for that client whatever its date.
  const json from =
      RunVix({"scan", first, "INVOICES", "--key", "1", "--from", client, "--limit", "1", "--json"}).Json();
  EXPECT_EQ(from["records"][0]["CLIENT"], client) << from;
  const json keys = RunVix({"keys", first, "LINES", "--json"}).Json()["keys"];
  EXPECT_EQ(keys[0]["text"], "INVOICE,LINE");
  const json clients = RunVix({"keys", first, "CLIENTS", "--json"}).Json()["keys"];
  // Position 2 in the list is an index outside the dictionary, and it already carries a time of
  // last use although no test has used it.
  EXPECT_EQ(clients[2]["kind"], "custom");
  EXPECT_FALSE(clients[2]["last_used"].is_null());
}

TEST(VixSample, RefusesAFolderThatIsNotEmptyUnlessForced) {
  ScratchFolder root{"vix-sample"};
  const std::string dir = root.File("dossier");
  std::filesystem::create_directory(dir);
  // A file that the sample does not write itself: it makes the folder count as not empty, and it
  // must still hold its text after the forced run.
  WriteWholeFile(dir + "/notes.txt", "mine");
  const VixRun refused = RunVix({"sample", dir, "--records", "5"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not empty"), std::string::npos) << refused.err;
  // The refusal has to come before the dictionary is written, or a refused folder would look like
  // a dossier.
  EXPECT_FALSE(std::filesystem::exists(dir + "/dictionary.json"));

  ASSERT_EQ(RunVix({"sample", dir, "--records", "5", "--force"}).status, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/notes.txt"), "mine");
  // This folder does not exist yet, so the test for emptiness cannot be what refuses it. The
  // ARTICLES.DAT that the forced run put in the root is.
  const std::string next = root.File("next");
  const VixRun catalogue = RunVix({"sample", next, "--records", "5"});
  EXPECT_EQ(catalogue.status, 1) << "the catalogue of the folder above exists already";
  EXPECT_NE(catalogue.err.find("ARTICLES.DAT exists"), std::string::npos) << catalogue.err;
}

TEST(VixText, TheTerminalGetsItsOwnCharacterSetAndJsonIsUtf8) {
  ScratchFolder root{"vix-text"};
  const std::string dir = root.File("dossier");
  MakeTestDossier(root.Path());
  const std::vector<std::string> scan = {"scan", root.Path(), "T", "--key", "0", "--limit", "1"};
  // The record holds é as the single byte E9, and a UTF-8 terminal must get C3 A9. The literal is
  // split after \xA9 because the letter a that follows is a hexadecimal digit and would be taken
  // into the escape.
  EXPECT_EQ(RunVix(scan, {"LC_ALL=C.UTF-8"}).out,
            "A=K0001  B=Lyon  C=Rue  D=30  E=7  F=[L\xC3\xA9"
            "a,Andr\xC3\xA9]\n");
  const std::string ascii = RunVix(scan, {"LC_ALL=C"}).out;
  EXPECT_EQ(ascii.find_first_of("\x80\xFF"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("F=["), std::string::npos) << ascii;
  std::vector<std::string> json = scan;
  json.push_back("--json");
  // The same C locale as above, but the JSON form must keep the accents: it does not follow the
  // terminal's character set.
  EXPECT_EQ(RunVix(json, {"LC_ALL=C"}).Json()["records"][0]["F"], nlohmann::json::parse(R"(["Léa", "André"])"));
}

TEST(VixDemo, RunsToItsEnd) {
  ScratchFolder root{"vix-demo"};
  const VixRun run = RunVix({"demo", root.File("dossier")});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each text is looked for anywhere in the output, so their order is not checked.
  for (const char* step : {"(a)", "(b)", "(c)", "$ vix explain", "(d)", "(e)", "$ vix locks", "held by", "(f)",
                           "Done in", "background work left: none; lock file left: no"}) {
    EXPECT_NE(run.out.find(step), std::string::npos) << step << "\n" << run.out;
  }
  EXPECT_TRUE(std::filesystem::exists(root.File("dossier/dictionary.json"))) << "a folder given is kept";
}

}  // namespace
