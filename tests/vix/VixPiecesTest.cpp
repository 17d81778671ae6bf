// What a process run cannot show: the status line's pace and its place (a terminal only), and
// the JSON forms of numbers and texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>

#include "platform/btrieve/btrcall.h"
#include "tools/vix/Json.h"
#include "tools/vix/StatusLine.h"

namespace {

// A clock that a test moves.
struct FakeClock {
  // Time stands still between calls until a test adds to this value, so what is due depends on the
  // test's steps and not on the machine's speed.
  StatusLine::Clock::time_point now{};
  // The function keeps a pointer to this clock and reads `now` afresh at each call, so the clock
  // must outlive the StatusLine it is given to; the tests declare it first.
  std::function<StatusLine::Clock::time_point()> Reader() {
    return [this] { return now; };
  }
};

// Reads until nothing is left. Both descriptors it is given are non-blocking, so an empty one ends
// the loop with an error from read; a blocking one whose other end is still open would hang here.
std::string Drain(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

TEST(VixStatusLine, OnATerminalRedrawsInPlaceAtMostTenTimesASecond) {
  int controller = -1;
  int terminal = -1;
  // A pseudo-terminal pair: the line draws on one end as on a real terminal, and the test reads
  // the bytes back from the other.
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  ::fcntl(controller, F_SETFL, O_NONBLOCK);
  FakeClock clock;
  {
    // The line lives in a block of its own because its destruction wipes the text, and that wipe
    // has to be written before Drain collects the output.
    StatusLine line(terminal, clock.Reader());
    ASSERT_TRUE(line.IsShown());
    for (int i = 0; i < 100; ++i) {  // one second of calls, every 10 ms
      const unsigned before = line.Draws();
      // Asked before Show, since a draw starts a new interval and would change the answer.
      const bool due = line.IsDue();
      line.Show("building " + std::to_string(i));
      EXPECT_EQ(line.Draws() - before, due ? 1u : 0u) << "IsDue tells whether Show draws, at " << i;
      clock.now += std::chrono::milliseconds(10);
    }
    // The calls fall at 0, 10, ... 990 ms, and a draw is due every 100 ms: those of i = 0, 10, ...
    // 90 draw, which makes ten. Hence "building 90" is in the output below and "building 95" is
    // not.
    EXPECT_EQ(line.Draws(), 10u);
  }
  const std::string drawn = Drain(controller);
  EXPECT_EQ(drawn.find("\n"), std::string::npos) << "redrawn in place";
  EXPECT_NE(drawn.find("\rbuilding 0\x1b[K"), std::string::npos);
  EXPECT_NE(drawn.find("\rbuilding 90\x1b[K"), std::string::npos);
  EXPECT_EQ(drawn.find("building 95"), std::string::npos);
  EXPECT_TRUE(drawn.ends_with("\r\x1b[K")) << "wiped at the end";
  ::close(controller);
  ::close(terminal);
}

TEST(VixStatusLine, NeverOnAPipeAndWithoutColourUnderNoColor) {
  int pipe[2];
  // Non-blocking so that Drain comes back from the empty pipe although its writing end is still
  // open.
  ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
  FakeClock clock;
  {
    StatusLine line(pipe[1], clock.Reader());
    EXPECT_FALSE(line.IsShown());
    line.Show("building");
    EXPECT_EQ(line.Draws(), 0u);
  }
  EXPECT_EQ(Drain(pipe[0]), "");
  ::close(pipe[0]);
  ::close(pipe[1]);

  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  ::setenv("NO_COLOR", "1", 1);
  // A terminal again, so that NO_COLOR is the one thing that decides. Each check builds a new
  // StatusLine after the variable has changed.
  EXPECT_FALSE(StatusLine(terminal).Colours());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(StatusLine(terminal).Colours()) << "an empty NO_COLOR asks for nothing";
  ::unsetenv("NO_COLOR");
  StatusLine plain(-1);
  // The empty source adds no phase after the time. 1.25 is exact in binary and halfway between two
  // tenths, and the expected text takes the even one, 1.2. Both percent signs of the index name
  // must come through as they are.
  EXPECT_EQ(BuildStatus(plain, "E%%DM", "T.DAT", 300, 1.25, {}), "building E%%DM on T.DAT (300 records) 1.2 s");
  ::close(controller);
  ::close(terminal);
}

// The engine's progress on the status line: done of total in the two phases that count, with
// what they count; the name alone in the others, whatever numbers the record holds.
TEST(VixStatusLine, ShowsTheEnginesPhaseAndItsCountOnlyWhereThePhaseCounts) {
  struct Case {
    int phase;
    const char* name;
    bool counted;
    const char* shown;
  } cases[] = {
      {BTRV_BUILD_SCANNING, "scanning", true, ": scanning 120 of 300 records"},
      {BTRV_BUILD_SORTING, "sorting", false, ": sorting"},
      {BTRV_BUILD_WRITING, "writing", true, ": writing 120 of 300 entries"},
      {BTRV_BUILD_CATCHING_UP, "catching up", false, ": catching up"},
      {BTRV_BUILD_FINISHING, "finishing", false, ": finishing"},
  };
  StatusLine plain(-1);
  for (const Case& c : cases) {
    // Every phase gets the same 120 of 300, so a count missing from the text is due to the phase
    // and not to absent numbers.
    const BuildProgressSource source = [&](const std::string& file, BuildProgress& progress) {
      EXPECT_EQ(file, "/d/T.DAT");
      progress.phase = c.phase;
      progress.phaseName = c.name;
      progress.counted = c.counted;
      progress.done = 120;
      progress.total = 300;
      return true;
    };
    EXPECT_EQ(BuildStatus(plain, "E%%DM", "/d/T.DAT", 300, 2, source),
              std::string("building E%%DM on /d/T.DAT (300 records) 2.0 s") + c.shown);
  }
  // A source that answers false leaves the text ending at the elapsed time.
  const BuildProgressSource none = [](const std::string&, BuildProgress&) { return false; };
  EXPECT_EQ(BuildStatus(plain, "E%%DM", "/d/T.DAT", 300, 2, none), "building E%%DM on /d/T.DAT (300 records) 2.0 s");
}

TEST(VixJson, NumbersAndTextsKeepTheirValues) {
  // Decimal takes an integer and its number of decimals, and drops trailing zeros: -500 with 4 is
  // -0.0500, written -0.05. INT64_MIN is there because its magnitude does not fit in an int64.
  // Infinity has no JSON form and becomes null. Setting "b" a second time replaces its value but
  // keeps its first place, ahead of "a".
  struct Case {
    Json value;
    const char* written;
  } cases[] = {
      {Json::Decimal(12345, 4), "1.2345"},
      {Json::Decimal(-500, 4), "-0.05"},
      {Json::Decimal(1230000, 4), "123"},
      {Json::Decimal(-5, 4), "-0.0005"},
      {Json::Decimal(INT64_MIN, 4), "-922337203685477.5808"},
      {Json::Number(std::int64_t{-7}), "-7"},
      {Json::Number(0.1), "0.1"},
      {Json::Number(1.0 / 0.0), "null"},
      {Json::String("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\""},
      {Json::Object().Set("b", Json()).Set("a", Json::Bool(true)).Set("b", Json::Array()), "{\"b\":[],\"a\":true}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.Write(), c.written);
}

}  // namespace
