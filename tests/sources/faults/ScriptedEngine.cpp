/*
 * Defines BTRCALL so that a call from the code linked here is recorded and either answered from
 * the script or passed on to the real engine. One static Script holds the calls, a count per
 * operation, the planned failures and the Stat rewrite. Reset replaces it whole, so faults are set
 * after Reset and calls are read before the next one. The real engine is loaded on the first call
 * that is passed on, and the program aborts if that fails.
 */
#include "tests/sources/faults/ScriptedEngine.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/btrieve/btrcall.h"

namespace {

using BtrCall = short (*)(unsigned short, void*, void*, unsigned int*, void*, unsigned char, signed char);

// The real engine's entry, from its library file (named at build time).
BtrCall RealEngine() {
  static const BtrCall real = [] {
    // RTLD_LOCAL keeps the library's own BTRCALL out of the global symbols, where it would share a
    // name with the one below.
    void* library = ::dlopen(VORMAK_REAL_ENGINE, RTLD_NOW | RTLD_LOCAL);
    void* entry = library == nullptr ? nullptr : ::dlsym(library, "BTRCALL");
    if (entry == nullptr) {
      std::fprintf(stderr, "cannot load the engine %s: %s\n", VORMAK_REAL_ENGINE, ::dlerror());
      std::abort();
    }
    return reinterpret_cast<BtrCall>(entry);
  }();
  return real;
}

struct Script {
  std::vector<EngineCall> calls;
  std::map<unsigned short, int> counts;
  std::map<std::pair<unsigned short, int>, short> failures;
  ScriptedEngine::StatRewrite rewrite;
};

Script& TheScript() {
  static Script script;
  return script;
}

}  // namespace

void ScriptedEngine::Reset() { TheScript() = Script(); }
const std::vector<EngineCall>& ScriptedEngine::Calls() { return TheScript().calls; }

std::vector<unsigned short> ScriptedEngine::Operations() {
  std::vector<unsigned short> operations;
  for (const EngineCall& call : Calls()) operations.push_back(call.operation);
  return operations;
}

void ScriptedEngine::Fail(unsigned short operation, int nth, short status) {
  TheScript().failures[{operation, nth}] = status;
}

void ScriptedEngine::RewriteStat(StatRewrite rewrite) { TheScript().rewrite = std::move(rewrite); }

extern "C" short BTRCALL(unsigned short operation, void* positionBlock, void* dataBuffer, unsigned int* dataLength,
                         void* keyBuffer, unsigned char keyLength, signed char keyNumber) {
  Script& script = TheScript();
  EngineCall call{
      operation, dataLength != nullptr, dataLength == nullptr ? 0 : *dataLength, {}, {}, keyLength, keyNumber, 0};
  // Copied before the call is passed on, because the engine may overwrite the buffer and its
  // length.
  if (dataBuffer != nullptr && dataLength != nullptr)
    call.data.assign(static_cast<const char*>(dataBuffer), *dataLength);
  if (keyBuffer != nullptr) {
    const auto* key = static_cast<const char*>(keyBuffer);
    call.key.assign(key, ::strnlen(key, keyLength));
  }
  // The count starts at 0 and is raised before the lookup, so the first call is number 1. A
  // failing call counts too.
  const auto failure = script.failures.find({operation, ++script.counts[operation]});
  if (failure != script.failures.end()) {
    call.status = failure->second;
  } else {
    call.status = RealEngine()(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength, keyNumber);
    if (operation == BTRV_OP_STAT && call.status == 0 && script.rewrite) {
      script.rewrite(static_cast<unsigned char*>(dataBuffer), *dataLength);
    }
  }
  script.calls.push_back(call);
  return call.status;
}
