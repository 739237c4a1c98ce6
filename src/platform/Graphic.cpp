/*
 * Gives TGraphic default file and clipboard transfer, all routed through the subclass's
 * LoadFromStream and SaveToStream. It also has the helpers that fire the progress and change
 * events when a handler is set.
 */
#include "platform/Graphic.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/FileBytes.h"

namespace draftwell {

namespace {

std::string SystemReason() {
  return errno != 0 ? std::strerror(errno) : "unknown error";
}

}  // namespace

void TGraphic::LoadFromFile(const std::string& fileName) {
  std::string bytes;
  try {
    bytes = ReadWholeFile(fileName);
  } catch (const EFileReadError& e) {
    // The file error is rethrown as EInvalidGraphic so callers catch one type, and its message,
    // which names the file, is kept.
    throw EInvalidGraphic(e.what());
  }
  std::istringstream in(std::move(bytes));
  LoadFromStream(in);
}

void TGraphic::SaveToFile(const std::string& fileName) const {
  // errno is cleared so that a failure which sets none reports "unknown error" rather than an
  // older reason.
  errno = 0;
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EInvalidGraphic("Cannot create \"" + fileName + "\": " + SystemReason());
  SaveToStream(out);
  // Flushing first makes buffered write errors show in the stream state checked below.
  out.flush();
  if (!out) throw EInvalidGraphic("Cannot write \"" + fileName + "\": " + SystemReason());
}

void TGraphic::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  const std::string own = ClipboardFormat();
  if (own.empty() || format != own)
    throw EInvalidGraphic("Unsupported clipboard format \"" + std::string(format) + "\"");
  std::istringstream in{std::string(data)};
  LoadFromStream(in);
}

std::string TGraphic::SaveToClipboardFormat() const {
  std::ostringstream out;
  SaveToStream(out);
  return std::move(out).str();
}

void TGraphic::Progress(TProgressStage stage, int percentDone, const std::string& message) {
  if (OnProgress) OnProgress(*this, stage, percentDone, message);
}

void TGraphic::Changed() {
  if (OnChange) OnChange(*this);
}

}  // namespace draftwell
