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
#pragma once

#include <cstdint>
#include <limits>

namespace orv {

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

private:
  friend class TTlWorkCeiling;
  double FLimit;
  double FCeiling = std::numeric_limits<double>::infinity();
  double FSpent = 0;
  int32_t FRefusals = 0;
};

// The budget of the check running on this thread; null when none is current.
[[nodiscard]] TTlWorkBudget* CurrentWorkBudget();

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
