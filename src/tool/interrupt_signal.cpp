/*
 * Catches SIGINT while a TInterruptCatcher lives, setting a flag that InterruptRequested reads.
 * The destructor restores the replaced handler and clears the flag.
 */
#include "tool/interrupt_signal.h"

#include <cerrno>
#include <system_error>

namespace nexora {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void NoteInterrupt(int) { interrupted = 1; }

} // namespace

TInterruptCatcher::TInterruptCatcher() {
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = &NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND restores the default action once the handler runs, so a second Ctrl-C ends the
  // process.
  action.sa_flags = SA_RESETHAND;
  if (sigaction(SIGINT, &action, &replaced_) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot catch SIGINT");
  }
}

TInterruptCatcher::~TInterruptCatcher() {
  sigaction(SIGINT, &replaced_, nullptr);
  interrupted = 0;
}

bool InterruptRequested() { return interrupted != 0; }

} // namespace nexora
