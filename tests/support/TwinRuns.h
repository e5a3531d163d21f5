// A subject (hostile input) beside its twin (the same shape made harmless), judged by the CPU
// time each takes. Twin and subject run in turns, round after round, so that what a load
// still changes (caches and memory bandwidth shared with the neighbours, the cores' clock
// rate) falls on both alike; a fault of the subject's class makes every round many times
// slower. The twin does the work that sound code does on the subject (the same pixels to
// paint, words to shape, elements to match), not merely a page of its size: work of another
// kind takes another share of the time on slower or faster cores and on more painting
// threads, and a floor or slack in seconds covers a fixed amount of work only on a core as
// fast as the one it was measured on.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "tests/support/CpuTime.h"

namespace orv::test {

// What a subject may cost: Factor times its twin's CPU seconds, the twin counted as at least
// Floor seconds (below that a twin's time is mostly start-up and noise), plus Slack seconds
// (work the subject does once whatever the twin costs, such as decoding a large picture).
struct TTwinBound {
  double Factor = 1;
  double Floor = 0;
  double Slack = 0;
  [[nodiscard]] double Limit(double TwinSeconds) const { return Factor * std::max(TwinSeconds, Floor) + Slack; }
};

// The CPU seconds of a run: the run itself when it is a number of seconds, else its
// CpuSeconds.
template <class TRun>
double CpuSecondsOfRun(const TRun& Run) {
  if constexpr (std::is_arithmetic_v<TRun>) {
    return double(Run);
  } else {
    return Run.CpuSeconds;
  }
}

// A round of a subject beside its twin, and how many rounds were run.
template <class TRun>
struct TTwinRuns {
  TRun Twin{};
  TRun Subject{};
  double Limit = 0;  // the CPU seconds the subject may take beside this twin
  int Rounds = 0;

  // For EXPECT_TRUE: whether the subject kept within its bound, with the figures when not.
  [[nodiscard]] testing::AssertionResult Within() const {
    const double subject = CpuSecondsOfRun(Subject), twin = CpuSecondsOfRun(Twin);
    if (subject < Limit) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the subject took " << subject << " s of CPU time, its twin " << twin
                                       << " s, where the bound is " << Limit << " s ("
                                       << (Rounds == 1 ? "one round"
                                                       : "the best of " + std::to_string(Rounds) + " rounds")
                                       << ")";
  }
};

// Runs Twin, then Subject (each returning a number of CPU seconds or a run with CpuSeconds),
// until Subject keeps within Bound of that round's twin, at most Rounds rounds: the round that
// passed, else the round whose subject took the least CPU time. A subject of more than twice
// its bound ends the rounds at once: no neighbour stretches CPU time that far, a fault does
// (and its further rounds would only keep the test from ending within its time limit).
template <class FTwin, class FSubject>
auto RunAgainstTwin(FTwin&& Twin, FSubject&& Subject, const TTwinBound& Bound, int Rounds = 3) {
  using TRun = std::decay_t<decltype(Twin())>;
  TTwinRuns<TRun> best;
  for (int round = 1; round <= Rounds; ++round) {
    TTwinRuns<TRun> runs;
    runs.Twin = Twin();
    runs.Subject = Subject();
    runs.Limit = Bound.Limit(CpuSecondsOfRun(runs.Twin));
    const bool within = CpuSecondsOfRun(runs.Subject) < runs.Limit;
    if (round == 1 || within || CpuSecondsOfRun(runs.Subject) < CpuSecondsOfRun(best.Subject)) best = runs;
    best.Rounds = round;
    if (within || CpuSecondsOfRun(runs.Subject) > 2 * runs.Limit) break;
  }
  return best;
}

}  // namespace orv::test
