#include "platform/MessagePump.h"

#include <utility>

namespace draftwell {

namespace {

std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

}  // namespace

std::function<void()> SetMessagePump(std::function<void()> pump) {
  return std::exchange(Pump(), std::move(pump));
}

void ProcessMessages() {
  // A copy, so a pump that replaces itself while running stays alive until it returns.
  const std::function<void()> pump = Pump();
  if (pump) pump();
}

}  // namespace draftwell
