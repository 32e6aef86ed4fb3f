/*
 * Installs a password handler on the default session for the prompt's lifetime, asking through a
 * modal dialog and counting asks per table. BeginTable resets the count, and the destructor
 * restores the handler it displaced.
 */
#include "tool/window/password_prompt.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QWidget>
#include <utility>

#include "components/nexora_engine.h"
#include "components/nexora_session.h"
#include "platform/os/unicode_text.h"

namespace nexora {

namespace {

const char *const PasswordTitle = "Password";

} // namespace

QString PasswordQuestion(const QString &table, int asked) {
  // A count of 0 gives the first question; any later count says the last password was wrong.
  return asked == 0 ? QStringLiteral("The table %1 is encrypted. Enter its password:").arg(table)
                    : QStringLiteral("Wrong password for the table %1. Enter its password:").arg(table);
}

TPasswordPrompt::TPasswordPrompt(QWidget &parent) : replaced_(std::move(DefaultSession().OnPassword)) {
  // The post-increment passes the count before this ask, so the first dialog after BeginTable gets
  // 0.
  DefaultSession().OnPassword = [this, &parent](TNEXORASession &sender, bool &Continue) {
    bool entered = false;
    const QString password =
        QInputDialog::getText(&parent, QString::fromLatin1(PasswordTitle), PasswordQuestion(table_, asked_++),
                              QLineEdit::Password, QString(), &entered);
    if (entered) {
      // Stored passwords are Windows-1252 text, as the command line's are given.
      const std::string typed = password.toStdString();
      // When the text has no Windows-1252 form, the UTF-8 bytes are added unchanged.
      sender.AddPassword(Utf8ToWindows1252(typed).value_or(typed));
    }
    Continue = entered;
  };
}

TPasswordPrompt::~TPasswordPrompt() { DefaultSession().OnPassword = std::move(replaced_); }

void TPasswordPrompt::BeginTable(const QString &table) {
  table_ = table;
  asked_ = 0;
}

} // namespace nexora
