/*
 * Implements a session: it owns its directories, a list of active passwords and a list of retired
 * ones, and its progress and private-directory settings. Removing a password moves its entry to
 * the retired list instead of destroying it, so contexts that tables borrowed stay valid, and
 * adding the same text again revives that entry. Password lookups take the session lock. The two
 * lookups that may prompt the user loop through the password hook until a password fits or the
 * hook declines.
 */
#include "tables/data_session.h"

#include <algorithm>

#include "engine/data_engine.h"
#include "support/short_text.h"
#include "tables/session_paths.h"

namespace nexora {

TDataSession::TDataSession(TDataEngine &engine) : engine_(engine), privateDir_(TemporaryFilesDirectory()) {}

TDataSession &CreateSession(TDataEngine &engine) {
  auto session = std::make_unique<TDataSession>(engine);
  TDataSession &created = *session;
  engine.AdoptSession(std::move(session));
  return created;
}

TDataSession::~TDataSession() {
  // Directories are destroyed last-first while the rest of the session still exists; the component
  // goes after them.
  while (!directories_.empty()) {
    directories_.pop_back();
  }
  component_.reset();
}

std::string TDataSession::DirectoryPathFor(std::string_view databaseName, std::string_view path) {
  const std::string given = DirectoryPathText(path);
  // The memory database keeps the path as given, even when it is empty. Any other database with no
  // path uses the current directory.
  if (IsMemoryDatabaseName(databaseName) || !given.empty()) {
    return given;
  }
  return CurrentDirectory();
}

TDataDirectory &TDataSession::AddDirectory(TOwnedDirectory directory) {
  return *directories_.emplace_back(std::move(directory));
}

void TDataSession::FreeDirectory(const TDataDirectory &directory) {
  const auto entry = std::find_if(directories_.begin(), directories_.end(),
                                  [&](const auto &owned) { return owned.get() == &directory; });
  if (entry == directories_.end()) {
    return;
  }
  // Destroyed after leaving the list, so that the directory's own closing never finds it.
  TOwnedDirectory closed = std::move(*entry);
  directories_.erase(entry);
}

void TDataSession::SetProgressSteps(std::uint16_t value) { progressSteps_ = std::min(value, MaxProgressSteps); }

// Gives the percent per step: 4 steps give 25, 3 give 33 (integer division), and 0 means a single
// step of 100.
int TDataSession::ProgressStep() const { return progressSteps_ == 0 ? 100 : 100 / progressSteps_; }

// An empty setting reads as the current directory.
std::string TDataSession::GetPrivateDir() const { return privateDir_.empty() ? CurrentDirectory() : privateDir_; }

void TDataSession::SetPrivateDir(std::string_view path) { privateDir_ = DirectoryPathText(path); }

TDataSession::TPasswordList::const_iterator TDataSession::FindActive(std::string_view text) const {
  return std::find_if(activePasswords_.begin(), activePasswords_.end(),
                      [&](const auto &entry) { return entry->Text() == text; });
}

void TDataSession::Retire(TPasswordList::const_iterator entry) {
  retiredPasswords_.push_back(std::move(activePasswords_[entry - activePasswords_.begin()]));
  activePasswords_.erase(entry);
}

void TDataSession::AddPassword(std::string_view text) {
  std::lock_guard lock(sessionLock_);
  // Empty texts and texts already active are ignored, so the active list never holds duplicates.
  if (text.empty() || FindActive(text) != activePasswords_.end()) {
    return;
  }
  const auto retired = std::find_if(retiredPasswords_.begin(), retiredPasswords_.end(),
                                    [&](const auto &entry) { return entry->Text() == text; });
  // A retired entry with this text becomes active again rather than being rebuilt, so it keeps its
  // context.
  if (retired != retiredPasswords_.end()) {
    activePasswords_.push_back(std::move(*retired));
    retiredPasswords_.erase(retired);
    return;
  }
  activePasswords_.push_back(std::make_unique<TDataPassword>(engine_, text));
}

void TDataSession::RemovePassword(std::string_view text) {
  std::lock_guard lock(sessionLock_);
  const auto entry = FindActive(text);
  if (entry != activePasswords_.end()) {
    Retire(entry);
  }
}

void TDataSession::RemoveAllPasswords() {
  std::lock_guard lock(sessionLock_);
  while (!activePasswords_.empty()) {
    Retire(activePasswords_.begin());
  }
}

bool TDataSession::HasPassword(std::string_view text) const { return FindPasswordByText(text) != nullptr; }

const TDataPassword *TDataSession::FindPasswordByText(std::string_view text) const {
  std::lock_guard lock(sessionLock_);
  const auto entry = FindActive(text);
  return entry == activePasswords_.end() ? nullptr : entry->get();
}

const TDataPassword *TDataSession::FindPasswordForTable(const TDigest &storedCheck) const {
  std::lock_guard lock(sessionLock_);
  for (const auto &entry : activePasswords_) {
    // The first active entry that fits wins, in the order passwords were added or revived.
    if (entry->Fits(storedCheck)) {
      return entry.get();
    }
  }
  return nullptr;
}

bool TDataSession::AskForPassword() {
  bool tryAgain = false;
  if (passwordHook_) {
    passwordHook_(*this, tryAgain);
  }
  return tryAgain;
}

const TDataPassword *TDataSession::PasswordForTable(const TDigest &storedCheck) {
  // Each round searches the active passwords again, since the hook may have added one. The loop
  // ends only when a password fits or the hook leaves tryAgain false.
  for (;;) {
    if (const TDataPassword *entry = FindPasswordForTable(storedCheck)) {
      return entry;
    }
    if (!AskForPassword()) {
      return nullptr;
    }
  }
}

const TDataPassword &TDataSession::PasswordForNewTable(std::string_view text, const TErrorNames &names) {
  // Refused before any lookup: a text that is blank after trimming or longer than
  // MaxTablePasswordLength.
  if (TrimText(text).empty() || text.size() > MaxTablePasswordLength) {
    engine_.RaiseError(NEXORA_INVALIDPASSWORD, names);
  }
  for (;;) {
    if (const TDataPassword *entry = FindPasswordByText(text)) {
      return *entry;
    }
    // Unlike PasswordForTable, a declined prompt raises an error instead of returning null.
    if (!AskForPassword()) {
      engine_.RaiseError(NEXORA_NOTSUFFTABLERIGHTS, names);
    }
  }
}

} // namespace nexora
