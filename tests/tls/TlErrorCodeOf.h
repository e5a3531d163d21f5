// The error code of the ETlError that a call raises (a test failure when it raises none).
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "tls/foundation/TlUtils.h"

namespace orv::test {

inline TTlErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETlError& e) {
    return e.ErrorCode;
  }
  ADD_FAILURE() << "no ETlError";
  return TTlErrorCode::seInternalError;
}

}  // namespace orv::test
