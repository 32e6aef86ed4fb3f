#include "tool/window/password_prompt.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QWidget>
#include <utility>

#include "components/nexora_engine.h"
#include "components/nexora_session.h"

namespace nexora {

namespace {

const char *const PasswordTitle = "Password";
const char *const PasswordQuestion = "The table is encrypted. Enter its password:";

} // namespace

TPasswordPrompt::TPasswordPrompt(QWidget &parent) : replaced_(std::move(DefaultSession().OnPassword)) {
  DefaultSession().OnPassword = [&parent](TNEXORASession &sender, bool &Continue) {
    bool entered = false;
    const QString password = QInputDialog::getText(&parent, QString::fromLatin1(PasswordTitle),
                                                   QString::fromLatin1(PasswordQuestion), QLineEdit::Password,
                                                   QString(), &entered);
    if (entered) {
      const QByteArray bytes = password.toUtf8();
      sender.AddPassword(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    Continue = entered;
  };
}

TPasswordPrompt::~TPasswordPrompt() { DefaultSession().OnPassword = std::move(replaced_); }

} // namespace nexora
