// The calendar against std::chrono's civil calendar: day number to date, and date to day
// number, over the same random days of years 1 to 9999. Goal: each at most 1.2 times chrono.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/VTimeStamp.h"

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Chrono counts sys_days from 1 January 1970, so the chrono benchmarks add or subtract this day to
// count from year 1: number 0 is 1 January of year 1, and 31 is 1 February.
const sys_days kFirstDay = sys_days(std::chrono::year(1) / 1 / 1);

struct Date {
  int year, month, day;
};

// Drawn once, on the first call, from a fixed seed, so every benchmark converts the same 4096
// days. Both bounds of the distribution are inclusive, so 31 December 9999 can come up.
const std::vector<std::int64_t>& DayNumbers() {
  static const std::vector<std::int64_t> numbers = [] {
    std::mt19937 random(1);
    std::uniform_int_distribution<std::int64_t> pick(0, VTimeStamp::DayNumber(9999, 12, 31));
    std::vector<std::int64_t> result(4096);
    for (std::int64_t& n : result) n = pick(random);
    return result;
  }();
  return numbers;
}

// Derived from DayNumbers() through VTimeStamp, so the date-to-number pair works on the same days,
// in the same order, as the number-to-date pair.
const std::vector<Date>& Dates() {
  static const std::vector<Date> dates = [] {
    std::vector<Date> result;
    for (std::int64_t n : DayNumbers()) {
      Date date{};
      VTimeStamp::DateOfDayNumber(n, date.year, date.month, date.day);
      result.push_back(date);
    }
    return result;
  }();
  return dates;
}

void BM_DateOfDayNumber_VTimeStamp(benchmark::State& state) {
  // Fetched before the timed loop, which keeps the one-time drawing of the numbers out of the
  // measurement.
  const std::vector<std::int64_t>& numbers = DayNumbers();
  for (auto _ : state) {
    for (std::int64_t n : numbers) {
      Date date;
      VTimeStamp::DateOfDayNumber(n, date.year, date.month, date.day);
      benchmark::DoNotOptimize(date);
    }
  }
  // One iteration converts the whole list, so the item rate, not the iteration time, gives the
  // cost of a single conversion.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}

void BM_DateOfDayNumber_Chrono(benchmark::State& state) {
  const std::vector<std::int64_t>& numbers = DayNumbers();
  for (auto _ : state) {
    for (std::int64_t n : numbers) {
      // The conversion to a civil date happens in this constructor.
      year_month_day date(kFirstDay + days(n));
      benchmark::DoNotOptimize(date);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}

void BM_DayNumber_VTimeStamp(benchmark::State& state) {
  const std::vector<Date>& dates = Dates();
  for (auto _ : state) {
    for (const Date& date : dates) benchmark::DoNotOptimize(VTimeStamp::DayNumber(date.year, date.month, date.day));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(dates.size()));
}

void BM_DayNumber_Chrono(benchmark::State& state) {
  const std::vector<Date>& dates = Dates();
  for (auto _ : state) {
    for (const Date& date : dates) {
      const year_month_day ymd{std::chrono::year(date.year), std::chrono::month(unsigned(date.month)),
                               std::chrono::day(unsigned(date.day))};
      // Building ymd only stores the fields; the calendar arithmetic timed here is the conversion
      // to sys_days.
      benchmark::DoNotOptimize((sys_days(ymd) - kFirstDay).count());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(dates.size()));
}

BENCHMARK(BM_DateOfDayNumber_VTimeStamp);
BENCHMARK(BM_DateOfDayNumber_Chrono);
BENCHMARK(BM_DayNumber_VTimeStamp);
BENCHMARK(BM_DayNumber_Chrono);

}  // namespace
