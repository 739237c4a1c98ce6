#pragma once
// The process-wide message pump. Long operations (loads, building the structure tree) call
// ProcessMessages from their progress reports so the user interface stays responsive and a
// stop request can arrive. The viewer sets the pump to process its event queue; the
// command-line tool and the tests leave it empty. User-interface thread only.

#include <functional>

namespace draftwell {

/// Sets (or, with an empty function, clears) the pump; returns the one it replaces, so a
/// caller can pause pumping for a while and put it back.
std::function<void()> SetMessagePump(std::function<void()> pump);
/// Runs the pump once when one is set; otherwise does nothing.
void ProcessMessages();

}  // namespace draftwell
