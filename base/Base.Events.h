// Event types of the class library: an unassigned event is an empty std::function and is
// tested before the call.
#pragma once

#include <functional>

namespace orv {

// Pascal's TNotifyEvent: a notification that names its sender.
using TNotifyEvent = std::function<void(void* Sender)>;

}  // namespace orv
