#pragma once

#include <QString>

#include "components/nexora_session.h"

class QWidget;

namespace nexora {

// The question the prompt asks for the table with the given file name: the first time in a
// run that it is encrypted, every later time that the password given was wrong.
QString PasswordQuestion(const QString &table, int asked);

// Asks the user for a table's password while it lives: sets the default session's
// OnPassword to show a password input dialog over the parent; an entered password is added
// to the session and the engine tries again (Continue true), a cancelled dialog gives up
// (Continue false), and the engine then refuses the table. The engine asks again while the
// passwords given do not fit, so every ask after the first in one table's run says that
// the password was wrong. Gives back the OnPassword it replaced when destroyed, so prompts
// nest (the latest asks).
//
// Requires the parent to outlive it and prompts to end in the reverse order of their
// start. The GUI thread only (the engine asks on the thread that opens the table).
class TPasswordPrompt {
public:
  explicit TPasswordPrompt(QWidget &parent);
  ~TPasswordPrompt();
  TPasswordPrompt(const TPasswordPrompt &) = delete;
  TPasswordPrompt &operator=(const TPasswordPrompt &) = delete;

  // The table whose run starts: the name the questions give; no ask yet.
  void BeginTable(const QString &table);

private:
  TPasswordEvent replaced_;
  QString table_;
  int asked_ = 0;
};

} // namespace nexora
