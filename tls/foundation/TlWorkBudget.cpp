#include "tls/foundation/TlWorkBudget.h"

#include <algorithm>

namespace orv {

namespace {
thread_local TTlWorkBudget* gCurrent = nullptr;
}  // namespace

bool TTlWorkBudget::Take(double work) {
  if (!(work >= 0) || FSpent + work > Ceiling()) {
    ++FRefusals;
    return false;
  }
  FSpent += work;
  return true;
}

TTlWorkBudget* CurrentWorkBudget() { return gCurrent; }

TTlWorkBudgetScope::TTlWorkBudgetScope(double limit) : FBudget(limit), FPrevious(gCurrent) { gCurrent = &FBudget; }

TTlWorkBudgetScope::~TTlWorkBudgetScope() { gCurrent = FPrevious; }

TTlWorkCeiling::TTlWorkCeiling(double ceiling) : FBudget(gCurrent) {
  if (FBudget == nullptr) return;
  FPrevious = FBudget->FCeiling;
  FBudget->FCeiling = std::min(FPrevious, ceiling);
}

TTlWorkCeiling::~TTlWorkCeiling() {
  if (FBudget != nullptr) FBudget->FCeiling = FPrevious;
}

}  // namespace orv
