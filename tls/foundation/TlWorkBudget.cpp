/*
 * Tracks one current budget per thread through a thread-local pointer, which the scope and pause
 * objects replace and then put back, while a ceiling object does the same to the budget's ceiling.
 * Each restores what it found, so they must end in reverse order, on the thread that made them.
 * Without a current budget the deadline checks return at once.
 */
#include "tls/foundation/TlWorkBudget.h"

#include <algorithm>

#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

namespace {
thread_local TTlWorkBudget* gCurrent = nullptr;
// Calls of PollWorkDeadline left before it reads the clock again: a read costs some tens of
// nanoseconds, an element of decoding a few.
constexpr int32_t kPollsPerClockRead = 256;
thread_local int32_t gPollsLeft = 0;
}  // namespace

bool TTlWorkBudget::Take(double work) {
  // Written as a negation so that NaN is refused along with negative work; work that lands exactly
  // on the ceiling fits.
  if (!(work >= 0) || FSpent + work > Ceiling()) {
    ++FRefusals;
    return false;
  }
  FSpent += work;
  return true;
}

TTlWorkBudget* CurrentWorkBudget() { return gCurrent; }

bool TTlWorkBudget::Cancelled() const { return FCancel != nullptr && FCancel->IsCancellationRequested(); }

void CheckWorkDeadline() {
  if (gCurrent == nullptr) return;
  if (gCurrent->Cancelled()) throw ETlError(std::string(SOperationCanceled), TTlErrorCode::seTimeoutSession);
  if (gCurrent->PastDeadline()) throw ETlError(TTlErrorCode::seTimeoutSession);
}

void PollWorkDeadline() {
  if (--gPollsLeft > 0) return;
  // The count starts at 0, so a thread's first poll checks at once, then every 256th after it. It
  // belongs to the thread, so a new budget may start mid-count.
  gPollsLeft = kPollsPerClockRead;
  CheckWorkDeadline();
}

TTlWorkBudgetScope::TTlWorkBudgetScope(double limit) : FBudget(limit), FPrevious(gCurrent) { gCurrent = &FBudget; }

TTlWorkBudgetScope::~TTlWorkBudgetScope() { gCurrent = FPrevious; }

TTlWorkBudgetPause::TTlWorkBudgetPause() : FPaused(gCurrent) { gCurrent = nullptr; }

TTlWorkBudgetPause::~TTlWorkBudgetPause() { gCurrent = FPaused; }

TTlWorkCeiling::TTlWorkCeiling(double ceiling) : FBudget(gCurrent) {
  if (FBudget == nullptr) return;
  FPrevious = FBudget->FCeiling;
  FBudget->FCeiling = std::min(FPrevious, ceiling);
}

TTlWorkCeiling::~TTlWorkCeiling() {
  if (FBudget != nullptr) FBudget->FCeiling = FPrevious;
}

}  // namespace orv
