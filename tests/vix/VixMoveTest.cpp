// vix move-to-server and move-to-folder, run as a process on the tests' dossier and the private
// PostgreSQL cluster: the data file's records, count and keys survive the round trip through
// the server behind the same path; a move refused (the dossier open elsewhere, a server line
// with a password) leaves the old file in use and nothing beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/PrivatePostgres.h"
#include "tests/vix/VixTestSupport.h"

namespace {

using nlohmann::json;

std::string Start(const std::string& path, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string start(size, '\0');
  in.read(start.data(), static_cast<std::streamsize>(size));
  start.resize(static_cast<std::size_t>(in.gcount()));
  return start;
}

class VixMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    VORMAK_NEED_POSTGRES(cluster_);
    MakeTestDossier(folder.Path(), 3000);
    server_ = "host='" + cluster_->SocketFolder() + "' dbname=postgres user=postgres";
  }
  std::string DataFile() const { return folder.File("T.DAT"); }
  // What a reader of the file sees: every record in the order of each key, and the keys.
  json Seen() {
    json seen;
    for (const char* key : {"0", "1", "2", "3"}) {
      const VixRun scan = RunVix({"scan", folder.Path(), "T", "--key", key, "--limit", "0", "--json"});
      EXPECT_EQ(scan.status, 0) << scan.err;
      seen[key] = scan.Json()["records"];
    }
    const VixRun keys = RunVix({"keys", folder.Path(), "T", "--json"});
    EXPECT_EQ(keys.status, 0) << keys.err;
    seen["keys"] = keys.Json()["keys"];
    return seen;
  }
  // Nothing but the dossier's own files: no new file left beside the data file.
  std::vector<std::string> Staged() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".moving-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  PrivatePostgres* cluster_ = nullptr;
  std::string server_;
  ScratchFolder folder{"vix-moves"};
};

TEST_F(VixMoves, AFileMovesToTheServerAndBackWithItsRecordsAndKeys) {
  const json before = Seen();
  ASSERT_EQ(before["0"].size(), 3000u);

  const VixRun there = RunVix({"move-to-server", folder.Path(), "T", "--server", server_, "--json"});
  ASSERT_EQ(there.status, 0) << there.err << there.out;
  EXPECT_EQ(there.Json()["file"], DataFile());
  EXPECT_EQ(Start(DataFile(), 14), "vormak-link 1\n");
  EXPECT_EQ(Seen(), before);
  EXPECT_EQ(RunVix({"move-to-server", folder.Path(), "T", "--server", server_}).status, 1) << "already there";

  const VixRun back = RunVix({"move-to-folder", folder.Path(), "T"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(Start(DataFile(), 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(Seen(), before);
  EXPECT_EQ(Staged(), std::vector<std::string>{});
  // A second move to the server replaces the table the first one left there.
  ASSERT_EQ(RunVix({"move-to-server", folder.Path(), "T", "--server", server_}).status, 0);
  EXPECT_EQ(Seen(), before);
}

TEST_F(VixMoves, ARefusedMoveLeavesTheOldFileInUse) {
  const json before = Seen();
  const std::string original = Start(DataFile(), 1 << 20);
  {
    ChildProcess opener;
    ASSERT_TRUE(opener.Start("open-dossier", {folder.Path()}));
    ASSERT_EQ(opener.ReadLine(), "opened");
    const VixRun held = RunVix({"move-to-server", folder.Path(), "T", "--server", server_});
    EXPECT_EQ(held.status, 1);
    EXPECT_NE(held.err.find("open elsewhere"), std::string::npos) << held.err;
  }
  // A server text that might carry a password is refused before anything is written; one the
  // engine refuses for another reason is refused by the engine (30).
  for (const std::string secret : {" password=x", " passfile=/tmp/x", "postgresql://u:x@h/d"}) {
    const std::string text = secret.starts_with(" ") ? server_ + secret : secret;
    const VixRun password = RunVix({"move-to-server", folder.Path(), "T", "--server", text});
    EXPECT_EQ(password.status, 2) << text;
    EXPECT_NE(password.err.find("never carries a password"), std::string::npos) << password.err;
    EXPECT_EQ(password.err.find(":x@"), std::string::npos) << "the server line is never shown";
    EXPECT_EQ(password.err.find("=x"), std::string::npos) << "the server line is never shown";
  }
  const VixRun refused = RunVix({"move-to-server", folder.Path(), "T", "--server", server_ + " options=-cx=1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("status 30"), std::string::npos) << refused.err;
  EXPECT_EQ(RunVix({"move-to-folder", folder.Path(), "T"}).status, 1) << "not on a server";
  EXPECT_EQ(Start(DataFile(), 1 << 20), original);
  EXPECT_EQ(Staged(), std::vector<std::string>{});
  EXPECT_EQ(Seen(), before);
}

}  // namespace
