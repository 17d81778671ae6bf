// vix: the administration tool of VormakIndex. What the library does to a dossier (its keys,
// locks, stamps, openers, builds under way, how a request would be answered), requests and
// drops through the library as an application makes them, a sample dossier and the
// demonstration.
//
//   vix <command> --help     tells each command's arguments.
//
// Exit statuses: 0 success, 1 an error of the library, the engine or the dossier, 2 a usage
// error (Command.h).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/vix/Commands.h"
#include "tools/vix/Text.h"

namespace {

// One set of values for all the subcommands: the parser writes into these fields, and the
// functions registered in main read them afterwards. Commands can share a field such as `dir`
// because a run accepts exactly one subcommand.
struct Arguments {
  std::string dir;
  std::string table;
  std::string index;
  bool json = false;
  bool noWait = false;
  int key = -1;
  // Optional, so that a --from with an empty value stays distinct from no --from at all.
  std::optional<std::string> from;
  unsigned limit = 20;
  SampleRequest sample;
  std::string holdLock;
  std::string server;
};

// The command table: each entry is a subcommand of the parser and the function that runs it
// once it is parsed. A new command is one more Add, with its arguments.
class CommandTable {
 public:
  using Run = std::function<int(const Output& out)>;

  // Keeps references only, so the parser and the arguments must outlive the table. In main both
  // are declared before it and thus destroyed after it.
  CommandTable(CLI::App& app, Arguments& args) : app_(app), args_(args) {}

  // `json`: the command takes --json.
  CLI::App* Add(const char* name, const char* description, bool json, Run run) {
    CLI::App* command = app_.add_subcommand(name, description);
    // Each --json flag writes the same field. A command added without it, such as sample, rejects
    // --json as a usage error.
    if (json) command->add_flag("--json", args_.json, "print exactly one JSON document on standard output");
    entries_.push_back({command, std::move(run)});
    // Returned so that the caller can add the command's own arguments. The parser owns the
    // subcommand; the entry only points to it.
    return command;
  }
  // Compares whole names exactly and needs no parsing, so main can call it on the raw first
  // argument.
  bool Has(const std::string& name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.command->get_name() == name; });
  }
  // Runs the parsed command.
  int RunParsed(const Output& out) const {
    for (const Entry& entry : entries_) {
      if (entry.command->parsed()) return entry.run(out);
    }
    // A fallback for when no entry was parsed; main requires a subcommand, so the parser reports
    // that case before this is reached.
    return kUsage;
  }

 private:
  struct Entry {
    CLI::App* command;
    Run run;
  };
  CLI::App& app_;
  Arguments& args_;
  std::vector<Entry> entries_;
};

// Positional arguments are filled in the order they were added, so for each command this call
// comes before AddTable, and AddTable before AddIndex. Swapping them would change what the user
// has to type.
void AddDossier(CLI::App* command, Arguments& args) {
  command->add_option("DIR", args.dir, "the dossier folder (the one that holds dictionary.json)")->required();
}

// With `required` false, a missing TABLE leaves args.table empty, which RunStamps takes as all
// tables.
void AddTable(CLI::App* command, Arguments& args, bool required = true) {
  CLI::Option* table = command->add_option("TABLE", args.table, "a table of the dossier's dictionary");
  if (required) table->required();
}

void AddIndex(CLI::App* command, Arguments& args) {
  command
      ->add_option("INDEX", args.index,
                   "an index in the text form, e.g. 'NAME*,-AMOUNT[2]%%DM' (without %% unique and not modifiable)")
      ->required();
}

}  // namespace

// Declares all commands, checks the first word, parses, then runs the one command that was given.
// The lambdas capture `args` by reference, so they see the parsed values although they are
// registered before parsing.
int main(int argc, char** argv) {
  SetUpTerminal();
  Arguments args;
  CLI::App app{"vix: what VormakIndex does to a dossier, seen and steered from a terminal", "vix"};
  app.set_version_flag("--version", std::string("vix ") + VIX_VERSION);
  // Exactly one subcommand: vix alone is a parse error and ends with kUsage.
  app.require_subcommand(1);
  CommandTable commands(app, args);

  // The sample's options go into their own SampleRequest, whose initial values appear in the help
  // through capture_default_str.
  CLI::App* sample = commands.Add("sample", "write a sample dossier (CLIENTS, INVOICES, LINES, ARTICLES)", false,
                                  [&](const Output& out) { return RunSample(out, args.sample); });
  sample->add_option("DIR", args.sample.dir, "the folder to write it in (made if missing)")->required();
  sample->add_option("--records", args.sample.records, "records of each table")->capture_default_str();
  sample->add_option("--seed", args.sample.seed, "the seed of the records (same seed, same bytes)")
      ->capture_default_str();
  sample->add_flag("--force", args.sample.force,
                   "write into a folder that is not empty, replacing the sample's files");

  CLI::App* keys = commands.Add("keys", "the keys of a table's data file", true,
                                [&](const Output& out) { return RunKeys(out, args.dir, args.table); });
  AddDossier(keys, args);
  AddTable(keys, args);

  CLI::App* explain = commands.Add("explain", "how a request would be answered, changing nothing", true,
                                   [&](const Output& out) {
                                     return RunExplain(out, args.dir, args.table, args.index);
                                   });
  AddDossier(explain, args);
  AddTable(explain, args);
  AddIndex(explain, args);

  CLI::App* get = commands.Add("get", "request an index through the library and wait for the outcome", true,
                               [&](const Output& out) {
                                 return RunGet(out, args.dir, args.table, args.index, args.noWait);
                               });
  AddDossier(get, args);
  AddTable(get, args);
  AddIndex(get, args);
  get->add_flag("--no-wait", args.noWait,
                "report what Get answers at once; a request handed to a background build is withdrawn as vix ends "
                "(a build already begun is finished first)");

  CLI::App* drop = commands.Add("drop", "drop one custom index (VIxIndexer::Drop)", true,
                                [&](const Output& out) { return RunDrop(out, args.dir, args.table, args.index); });
  AddDossier(drop, args);
  AddTable(drop, args);
  AddIndex(drop, args);

  CLI::App* dropAll = commands.Add("drop-all", "drop every custom index of a table (VIxIndexer::DropAll)", true,
                                   [&](const Output& out) { return RunDropAll(out, args.dir, args.table); });
  AddDossier(dropAll, args);
  AddTable(dropAll, args);

  CLI::App* locks = commands.Add("locks", "the data files whose index lock is held, by whom and since when", true,
                                 [&](const Output& out) { return RunLocks(out, args.dir); });
  AddDossier(locks, args);

  CLI::App* stamps = commands.Add("stamps", "the stamp lines of one table or of all, with their age", true,
                                  [&](const Output& out) { return RunStamps(out, args.dir, args.table); });
  AddDossier(stamps, args);
  AddTable(stamps, args, false);

  CLI::App* who = commands.Add("who", "the processes that have the dossier open", true,
                               [&](const Output& out) { return RunWho(out, args.dir); });
  AddDossier(who, args);

  CLI::App* builds = commands.Add("builds", "the key builds under way on the dossier's data files, by any machine",
                                  true, [&](const Output& out) { return RunBuilds(out, args.dir); });
  AddDossier(builds, args);

  CLI::App* scan = commands.Add("scan", "records in the order of a key", true, [&](const Output& out) {
    return RunScan(out, args.dir, args.table, args.key, args.from, args.limit);
  });
  AddDossier(scan, args);
  AddTable(scan, args);
  // Both bounds are allowed, so 118 passes and 119 is a usage error. As the option is required,
  // the initial -1 of args.key does not reach RunScan.
  scan->add_option("--key", args.key, "the key number")->required()->check(CLI::Range(0, 118));
  scan->add_option("--from", args.from,
                   "start at the first record whose key is at least this value of its first variable");
  scan->add_option("--limit", args.limit, "at most this many records (0: all)")->capture_default_str();

  CLI::App* toServer = commands.Add("move-to-server", "move a table's data file to a table on a PostgreSQL server",
                                    true, [&](const Output& out) {
                                      return RunMoveToServer(out, args.dir, args.table, args.server);
                                    });
  AddDossier(toServer, args);
  AddTable(toServer, args);
  // The parser only checks that a value is given. RunMoveToServer itself refuses text that spans
  // lines or might carry a password, before it writes anything.
  toServer->add_option("--server", args.server, "libpq key=value pairs or a service name (never a password)")
      ->required();

  CLI::App* toFolder = commands.Add("move-to-folder", "move a table's data file from its server into the folder",
                                    true,
                                    [&](const Output& out) { return RunMoveToFolder(out, args.dir, args.table); });
  AddDossier(toFolder, args);
  AddTable(toFolder, args);

  CLI::App* demo = commands.Add("demo", "the demonstration of the library at work, on a sample dossier", false,
                                [&](const Output&) {
                                  // One command with two roles: with --hold-lock the process is
                                  // the lock-holding child that LockHolder::Start spawns,
                                  // otherwise it runs the demonstration. An empty args.dir here
                                  // means that no DIR was given.
                                  return args.holdLock.empty() ? RunDemo(args.dir) : RunLockHolder(args.holdLock);
                                });
  demo->add_option("DIR", args.dir, "make the dossier there and keep it (default: a temporary folder)");
  // The demonstration's other process, which it starts itself.
  demo->add_option("--hold-lock", args.holdLock)->group("");

  // Done before parsing so that a mistyped command gets a message that names it. A first argument
  // that starts with a dash goes on to the parser, so "vix --version" works, while "vix foo" ends
  // here.
  if (argc > 1 && argv[1][0] != '-' && !commands.Has(argv[1])) {
    std::fprintf(stderr, "vix: unknown command %s (vix --help lists them)\n", argv[1]);
    return kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version requests also arrive as a ParseError; exit prints their text and returns 0.
    // CLI11's other codes are all turned into kUsage, which keeps the exit statuses to the
    // documented ones.
    const int code = app.exit(error);
    return code == 0 ? kSuccess : kUsage;
  }
  // Output is built only now because args.json has its final value only after parsing.
  return commands.RunParsed(Output(args.json));
}
