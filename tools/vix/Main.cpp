// vix: the administration tool of VormakIndex. What the library does to a dossier (its keys,
// locks, stamps, openers, how a request would be answered), requests and drops through the
// library as an application makes them, a sample dossier and the demonstration.
//
//   vix <command> --help     tells each command's arguments.
//
// Exit statuses: 0 success, 1 an error of the library, the engine or the dossier, 2 a usage
// error (Command.h).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "tools/vix/Commands.h"
#include "tools/vix/Text.h"

namespace {

struct Arguments {
  std::string dir;
  std::string table;
  std::string index;
  bool json = false;
  bool noWait = false;
  int key = -1;
  std::optional<std::string> from;
  unsigned limit = 20;
  SampleRequest sample;
  std::string holdLock;
  std::string server;
};

CLI::App* Command(CLI::App& app, const char* name, const char* description, Arguments& args, bool json) {
  CLI::App* command = app.add_subcommand(name, description);
  if (json) command->add_flag("--json", args.json, "print exactly one JSON document on standard output");
  return command;
}

void AddDossier(CLI::App* command, Arguments& args) {
  command->add_option("DIR", args.dir, "the dossier folder (the one that holds dictionary.json)")->required();
}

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

int main(int argc, char** argv) {
  SetUpTerminal();
  Arguments args;
  CLI::App app{"vix: what VormakIndex does to a dossier, seen and steered from a terminal", "vix"};
  app.set_version_flag("--version", std::string("vix ") + VIX_VERSION);
  app.require_subcommand(1);

  CLI::App* sample = Command(app, "sample", "write a sample dossier (CLIENTS, INVOICES, LINES, ARTICLES)", args,
                             false);
  sample->add_option("DIR", args.sample.dir, "the folder to write it in (made if missing)")->required();
  sample->add_option("--records", args.sample.records, "records of each table")->capture_default_str();
  sample->add_option("--seed", args.sample.seed, "the seed of the records (same seed, same bytes)")
      ->capture_default_str();
  sample->add_flag("--force", args.sample.force,
                   "write into a folder that is not empty, replacing the sample's files");

  CLI::App* keys = Command(app, "keys", "the keys of a table's data file", args, true);
  AddDossier(keys, args);
  AddTable(keys, args);

  CLI::App* explain = Command(app, "explain", "how a request would be answered, changing nothing", args, true);
  AddDossier(explain, args);
  AddTable(explain, args);
  AddIndex(explain, args);

  CLI::App* get = Command(app, "get", "request an index through the library and wait for the outcome", args, true);
  AddDossier(get, args);
  AddTable(get, args);
  AddIndex(get, args);
  get->add_flag("--no-wait", args.noWait,
                "report what Get answers at once; a request handed to a background build is withdrawn as vix ends "
                "(a build already begun is finished first)");

  CLI::App* drop = Command(app, "drop", "drop one custom index (VIxIndexer::Drop)", args, true);
  AddDossier(drop, args);
  AddTable(drop, args);
  AddIndex(drop, args);

  CLI::App* dropAll = Command(app, "drop-all", "drop every custom index of a table (VIxIndexer::DropAll)", args,
                              true);
  AddDossier(dropAll, args);
  AddTable(dropAll, args);

  CLI::App* locks = Command(app, "locks", "the data files whose index lock is held, by whom and since when", args,
                            true);
  AddDossier(locks, args);

  CLI::App* stamps = Command(app, "stamps", "the stamp lines of one table or of all, with their age", args, true);
  AddDossier(stamps, args);
  AddTable(stamps, args, false);

  CLI::App* who = Command(app, "who", "the processes that have the dossier open", args, true);
  AddDossier(who, args);

  CLI::App* scan = Command(app, "scan", "records in the order of a key", args, true);
  AddDossier(scan, args);
  AddTable(scan, args);
  scan->add_option("--key", args.key, "the key number")->required()->check(CLI::Range(0, 118));
  scan->add_option("--from", args.from,
                   "start at the first record whose key is at least this value of its first variable");
  scan->add_option("--limit", args.limit, "at most this many records (0: all)")->capture_default_str();

  CLI::App* toServer = Command(app, "move-to-server", "move a table's data file to a table on a PostgreSQL server",
                               args, true);
  AddDossier(toServer, args);
  AddTable(toServer, args);
  toServer->add_option("--server", args.server, "libpq key=value pairs or a service name (never a password)")
      ->required();

  CLI::App* toFolder = Command(app, "move-to-folder", "move a table's data file from its server into the folder",
                               args, true);
  AddDossier(toFolder, args);
  AddTable(toFolder, args);

  CLI::App* demo = Command(app, "demo", "the demonstration of the library at work, on a sample dossier", args,
                           false);
  demo->add_option("DIR", args.dir, "make the dossier there and keep it (default: a temporary folder)");
  // The demonstration's other process, which it starts itself.
  demo->add_option("--hold-lock", args.holdLock)->group("");

  if (argc > 1 && argv[1][0] != '-' &&
      app.get_subcommands([&](const CLI::App* command) { return command->get_name() == argv[1]; }).empty()) {
    std::fprintf(stderr, "vix: unknown command %s (vix --help lists them)\n", argv[1]);
    return kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kSuccess : kUsage;
  }

  const Output out(args.json);
  if (sample->parsed()) return RunSample(out, args.sample);
  if (keys->parsed()) return RunKeys(out, args.dir, args.table);
  if (explain->parsed()) return RunExplain(out, args.dir, args.table, args.index);
  if (get->parsed()) return RunGet(out, args.dir, args.table, args.index, args.noWait, BuildProgressSource());
  if (drop->parsed()) return RunDrop(out, args.dir, args.table, args.index);
  if (dropAll->parsed()) return RunDropAll(out, args.dir, args.table);
  if (locks->parsed()) return RunLocks(out, args.dir);
  if (stamps->parsed()) return RunStamps(out, args.dir, args.table);
  if (who->parsed()) return RunWho(out, args.dir);
  if (scan->parsed()) return RunScan(out, args.dir, args.table, args.key, args.from, args.limit);
  if (toServer->parsed()) return RunMoveToServer(out, args.dir, args.table, args.server);
  if (toFolder->parsed()) return RunMoveToFolder(out, args.dir, args.table);
  if (!args.holdLock.empty()) return RunLockHolder(args.holdLock);
  return RunDemo(args.dir);
}
