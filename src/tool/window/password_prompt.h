#pragma once

class QWidget;

namespace nexora {

// Asks the user for a table's password while it lives: sets the default session's
// OnPassword to show a password input dialog over the parent; an entered password is added
// to the session and the engine tries again (Continue true), a cancelled dialog gives up
// (Continue false). Takes OnPassword back when destroyed.
//
// Requires the parent to outlive it and the default session's OnPassword to be free. The
// GUI thread only (the engine asks on the thread that opens the table).
class TPasswordPrompt {
public:
  explicit TPasswordPrompt(QWidget &parent);
  ~TPasswordPrompt();
  TPasswordPrompt(const TPasswordPrompt &) = delete;
  TPasswordPrompt &operator=(const TPasswordPrompt &) = delete;
};

} // namespace nexora
