#pragma once

#include "components/nexora_session.h"

class QWidget;

namespace nexora {

// Asks the user for a table's password while it lives: sets the default session's
// OnPassword to show a password input dialog over the parent; an entered password is added
// to the session and the engine tries again (Continue true), a cancelled dialog gives up
// (Continue false). Gives back the OnPassword it replaced when destroyed, so prompts nest
// (the latest asks).
//
// Requires the parent to outlive it and prompts to end in the reverse order of their
// start. The GUI thread only (the engine asks on the thread that opens the table).
class TPasswordPrompt {
public:
  explicit TPasswordPrompt(QWidget &parent);
  ~TPasswordPrompt();
  TPasswordPrompt(const TPasswordPrompt &) = delete;
  TPasswordPrompt &operator=(const TPasswordPrompt &) = delete;

private:
  TPasswordEvent replaced_;
};

} // namespace nexora
