// What a process run cannot show: the status line's pace and its place (a terminal only), and
// the JSON forms of numbers and texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>

#include "tools/vix/Json.h"
#include "tools/vix/StatusLine.h"

namespace {

// A clock that a test moves.
struct FakeClock {
  StatusLine::Clock::time_point now{};
  std::function<StatusLine::Clock::time_point()> Reader() {
    return [this] { return now; };
  }
};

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
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  ::fcntl(controller, F_SETFL, O_NONBLOCK);
  FakeClock clock;
  {
    StatusLine line(terminal, clock.Reader());
    ASSERT_TRUE(line.IsShown());
    for (int i = 0; i < 100; ++i) {  // one second of calls, every 10 ms
      line.Show("building " + std::to_string(i));
      clock.now += std::chrono::milliseconds(10);
    }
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
  EXPECT_FALSE(StatusLine(terminal).Colours());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(StatusLine(terminal).Colours()) << "an empty NO_COLOR asks for nothing";
  ::unsetenv("NO_COLOR");
  const BuildProgressSource scanning = [](const std::string&, BuildProgress& progress) {
    progress = {"scanning", 120, 300};
    return true;
  };
  StatusLine plain(-1);
  EXPECT_EQ(BuildStatus(plain, "E%%DM", "T.DAT", 300, 1.25, {}), "building E%%DM on T.DAT (300 records) 1.2 s");
  EXPECT_EQ(BuildStatus(plain, "E%%DM", "T.DAT", 300, 1.25, scanning),
            "building E%%DM on T.DAT (300 records) 1.2 s: scanning 120 of 300");
  const BuildProgressSource sorting = [](const std::string&, BuildProgress& progress) {
    progress = {"sorting", 0, 0};
    return true;
  };
  EXPECT_TRUE(BuildStatus(plain, "E", "T.DAT", 3, 0, sorting).ends_with(": sorting")) << "no made-up count";
  ::close(controller);
  ::close(terminal);
}

TEST(VixJson, NumbersAndTextsKeepTheirValues) {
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
