#include "platform/qt/QtGuiScope.h"

#include <cstdlib>

namespace draftwell {

namespace {

// QGuiApplication keeps references to its argument count and vector for its lifetime.
int argCount = 1;
char argName[] = "draftwell";
char* argValues[] = {argName, nullptr};

}  // namespace

TQtGuiScope::TQtGuiScope() {
  if (QCoreApplication::instance() != nullptr) return;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  app_ = std::make_unique<QGuiApplication>(argCount, argValues);
}

TQtGuiScope::~TQtGuiScope() = default;

}  // namespace draftwell
