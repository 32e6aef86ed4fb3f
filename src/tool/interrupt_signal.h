#pragma once

#include <csignal>

namespace nexora {

// Catches SIGINT (Ctrl-C) while it lives so that a run can stop at its next progress
// question instead of the process dying mid-output: the handler only sets a flag, which
// InterruptRequested reads. The handler is reset to the default action as it runs, so a
// second Ctrl-C ends the process at once. Gives the previous action back and forgets the
// interrupt when destroyed.
//
// One catcher at a time: made and destroyed by the main thread. Raises std::system_error
// when the action cannot be set.
class TInterruptCatcher {
public:
  TInterruptCatcher();
  ~TInterruptCatcher();
  TInterruptCatcher(const TInterruptCatcher &) = delete;
  TInterruptCatcher &operator=(const TInterruptCatcher &) = delete;

private:
  struct sigaction replaced_ {};
};

// Whether SIGINT came while the catcher that lives now has lived; false without one.
// Any thread.
bool InterruptRequested();

} // namespace nexora
