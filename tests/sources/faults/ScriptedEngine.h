#pragma once
// ScriptedEngine: this test program's own BTRCALL, standing in front of the real engine. Every
// call is recorded with the buffers and lengths the caller sent, then forwarded to the real
// engine (loaded from its library file), unless the test scripted a fault for it: a call that
// fails with a chosen status at a chosen step, or a Stat answer rewritten (a header or blocks
// no real file has, a length beyond the buffer). It shows what no real data file can: a
// malformed answer, a page size the engine cannot make, a failure in the middle of a walk.
//
// The data file's code is linked into this program (VormakIndex_objects), so its calls bind to
// the BTRCALL defined here. Thread-safety: one test thread.

#include <functional>
#include <string>
#include <vector>

struct EngineCall {
  unsigned short operation;
  bool hasDataLength;       // false: a null data length
  unsigned int dataLength;  // as sent
  std::string data;         // the data buffer as sent, dataLength bytes
  std::string key;          // the key buffer as sent, up to its first zero byte
  unsigned char keyLength;
  signed char keyNumber;
  short status;  // as answered
};

class ScriptedEngine {
 public:
  using StatRewrite = std::function<void(unsigned char* data, unsigned int& length)>;

  // Forgets the calls and the script.
  static void Reset();
  static const std::vector<EngineCall>& Calls();
  static std::vector<unsigned short> Operations();
  // Call number `nth` (from 1, counted since Reset) of `operation` answers `status` without
  // reaching the engine.
  static void Fail(unsigned short operation, int nth, short status);
  // Every Stat the engine answers with 0 goes through `rewrite` before the caller sees it.
  static void RewriteStat(StatRewrite rewrite);
};
