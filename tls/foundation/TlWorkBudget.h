// The work budget of one check. Every public-key operation of a check (the signatures of
// the path search and of the fallback walk, the self-signed tests, the server's handshake
// signature) takes its cost from one budget before it runs, so that whatever a server
// sends, its check does a bounded amount of that work; an operation that does not fit is
// not done (a signature taken as not verifying).
//
// A check runs on one thread: its budget is that thread's current one, made current by a
// TTlWorkBudgetScope for the whole check. The key layer charges the current budget; with
// none current, nothing is charged. A phase that must leave part of the budget to what
// follows it (the chain check leaves the server's handshake signature its share) lowers
// the ceiling for its course with a TTlWorkCeiling.
//
// The budget also carries the check's deadline, for the work that waits on nothing and is
// no public-key operation (decoding certificates and their extensions, searching a path,
// reading the facts after the handshake): such work polls it and ends with ETlError
// seTimeoutSession once the check's time is up, or once the check is cancelled (the program
// ends), which ends that work as it ends the check's waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace orv {

class TTlCancellationToken;

class TTlWorkBudget {
public:
  explicit TTlWorkBudget(double limit) : FLimit(limit) {}

  // Takes work when spent + work stays within the ceiling; false, taking nothing, when it
  // does not (and counts the refusal).
  [[nodiscard]] bool Take(double work);

  [[nodiscard]] double Spent() const { return FSpent; }
  [[nodiscard]] double Limit() const { return FLimit; }
  // The most Spent may reach now: the limit, or a lower ceiling a phase set.
  [[nodiscard]] double Ceiling() const { return FCeiling < FLimit ? FCeiling : FLimit; }
  // Operations refused so far.
  [[nodiscard]] int32_t Refusals() const { return FRefusals; }

  // The instant the check's time is up (none: no deadline).
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { FDeadline = deadline; }
  [[nodiscard]] bool PastDeadline() const {
    return FDeadline.has_value() && std::chrono::steady_clock::now() >= *FDeadline;
  }
  // The check's cancel (none: nothing cancels it); it must outlive the budget's use.
  void SetCancel(const TTlCancellationToken* cancel) { FCancel = cancel; }
  [[nodiscard]] bool Cancelled() const;

private:
  friend class TTlWorkCeiling;
  double FLimit;
  double FCeiling = std::numeric_limits<double>::infinity();
  double FSpent = 0;
  int32_t FRefusals = 0;
  std::optional<std::chrono::steady_clock::time_point> FDeadline;
  const TTlCancellationToken* FCancel = nullptr;
};

// The budget of the check running on this thread; null when none is current.
[[nodiscard]] TTlWorkBudget* CurrentWorkBudget();

// Raises ETlError seTimeoutSession when the current budget's deadline has passed, and the
// same code saying "Operation canceled" when its check was cancelled.
void CheckWorkDeadline();
// The same for loops that call it for every element: the clock is read every so many
// calls only.
void PollWorkDeadline();

// A new budget, current on this thread for the scope's lifetime; the one current before
// is current again afterwards.
class TTlWorkBudgetScope {
public:
  explicit TTlWorkBudgetScope(double limit);
  ~TTlWorkBudgetScope();
  TTlWorkBudgetScope(const TTlWorkBudgetScope&) = delete;
  TTlWorkBudgetScope& operator=(const TTlWorkBudgetScope&) = delete;
  [[nodiscard]] TTlWorkBudget& Budget() { return FBudget; }

private:
  TTlWorkBudget FBudget;
  TTlWorkBudget* FPrevious;
};

// Makes no budget current for the object's lifetime: for work whose result outlives the
// check that happens to ask for it first (reading the shared store of trusted roots), which
// neither counts against that check nor ends with its deadline.
class TTlWorkBudgetPause {
public:
  TTlWorkBudgetPause();
  ~TTlWorkBudgetPause();
  TTlWorkBudgetPause(const TTlWorkBudgetPause&) = delete;
  TTlWorkBudgetPause& operator=(const TTlWorkBudgetPause&) = delete;

private:
  TTlWorkBudget* FPaused;
};

// Lowers the current budget's ceiling to ceiling (an amount of spent work, never above
// the one in force) for the object's lifetime; does nothing without a current budget.
class TTlWorkCeiling {
public:
  explicit TTlWorkCeiling(double ceiling);
  ~TTlWorkCeiling();
  TTlWorkCeiling(const TTlWorkCeiling&) = delete;
  TTlWorkCeiling& operator=(const TTlWorkCeiling&) = delete;

private:
  TTlWorkBudget* FBudget;
  double FPrevious = 0;
};

}  // namespace orv
