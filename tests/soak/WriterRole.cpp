// The soak's writer process ("soak-writer"): an application writing through BTRCALL while the
// indexers work. It inserts records under codes of its own (WriterCode), updates and deletes
// them, one at a time, on every data file. Before each write it tells the driver what it is
// about to do ("write <file> <code> <old version> <new version>", -1 for none) and after it
// whether the engine acknowledged it ("ack", or "nak <status>"): the driver keeps what every
// acknowledged write left and checks it against the files. On start it reads its records back
// from the files, so that a writer killed in the middle goes on from what the files hold.

#include <map>
#include <thread>

#include "platform/btrieve/btrcall.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/soak/SoakChild.h"
#include "tests/soak/SoakDossier.h"
#include "tests/support/ChildProcess.h"

namespace soak {
namespace {

class WriterProcess {
 public:
  explicit WriterProcess(SoakChild& child)
      : child_(child), writer_(std::stoi(child.Order("writer"))), files_(child.Files()), versions_(child.Files()) {}

  bool Run() {
    for (int file = 0; file < static_cast<int>(files_.size()); ++file) {
      if (files_[file].Open(DataFile(child_.Folder(), file)) != 0) return false;
      ReadOwnRecords(file);
    }
    while (!child_.StopAsked()) {
      Write(static_cast<int>(child_.Below(static_cast<unsigned>(files_.size()))));
      child_.Tick();
      if (child_.Below(2) == 0) std::this_thread::sleep_for(std::chrono::microseconds(child_.Below(4000)));
    }
    child_.Tick(true);
    return true;
  }

 private:
  void ReadOwnRecords(int file) {
    const std::string prefix = WriterPrefix(writer_);
    std::string key = prefix;
    std::string record;
    short status = files_[file].Get(BTRV_OP_GET_GREATER_OR_EQUAL, 0, key, record);
    while (status == 0 && record.compare(0, prefix.size(), prefix) == 0) {
      const std::string code = record.substr(0, 9);
      versions_[file][code] = VersionOf(record);
      next_ = std::max(next_, std::stoul(code.substr(prefix.size())) + 1);
      status = files_[file].Get(BTRV_OP_GET_NEXT, 0, key, record);
    }
  }

  void Write(int file) {
    std::map<std::string, unsigned>& versions = versions_[file];
    const unsigned choice = versions.empty() ? 0 : child_.Below(100);
    if (choice < 45) {
      const std::string code = WriterCode(writer_, static_cast<unsigned>(next_++));
      Announce(file, code, -1, 0);
      Acknowledge("insert", child_.Timed("BTRCALL Insert", [&] { return files_[file].Insert(RecordOf(code, 0)); }),
                  [&] { versions[code] = 0; });
      return;
    }
    auto chosen = versions.begin();
    std::advance(chosen, child_.Below(static_cast<unsigned>(versions.size())));
    const std::string code = chosen->first;
    const unsigned version = chosen->second;
    std::string key = code;
    std::string record;
    const short found = child_.Timed("BTRCALL Get Equal",
                                     [&] { return files_[file].Get(BTRV_OP_GET_EQUAL, 0, key, record); });
    if (found != 0) {
      child_.Count("writes.positioning_failed.status" + std::to_string(found));
      return;
    }
    if (choice < 80) {
      Announce(file, code, static_cast<long>(version), static_cast<long>(version) + 1);
      Acknowledge("update",
                  child_.Timed("BTRCALL Update",
                               [&] { return files_[file].Update(RecordOf(code, version + 1), 0); }),
                  [&] { versions[code] = version + 1; });
    } else {
      Announce(file, code, static_cast<long>(version), -1);
      Acknowledge("delete", child_.Timed("BTRCALL Delete", [&] { return files_[file].Delete(); }),
                  [&] { versions.erase(code); });
    }
  }

  void Announce(int file, const std::string& code, long from, long to) {
    TellParent("write " + std::to_string(file) + " " + code + " " + std::to_string(from) + " " + std::to_string(to));
  }

  template <class Apply>
  void Acknowledge(const char* what, short status, Apply&& apply) {
    if (status == 0) {
      apply();
      TellParent("ack");
      child_.Count(std::string("writes.") + what + ".acknowledged");
    } else {
      TellParent("nak " + std::to_string(status));
      child_.Count(std::string("writes.") + what + ".refused.status" + std::to_string(status));
    }
  }

  SoakChild& child_;
  const int writer_;
  std::vector<OpenedFile> files_;
  std::vector<std::map<std::string, unsigned>> versions_;
  unsigned long next_ = 0;
};

int WriterRole(const std::vector<std::string>& args) {
  SoakChild child;
  if (!child.SetUp(args)) return 2;
  if (!WriterProcess(child).Run()) return 3;
  TellParent("end");
  return 0;
}
const bool kWriterRole = RegisterChildRole("soak-writer", &WriterRole);

}  // namespace
}  // namespace soak
