#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nexora {

// A session component as its owner sees it.
class TOwnedSession {
public:
  virtual ~TOwnedSession() = default;
  virtual bool AutoSessionName() const = 0;
  virtual const std::string &SessionName() const = 0;
};

// A database or dataset component as its owner's auto-named session sees it: something
// that names a session.
class TSessionNameUser {
public:
  virtual ~TSessionNameUser() = default;
  virtual const std::string &SessionName() const = 0;
  virtual void SetSessionName(std::string_view value) = 0;
};

// The components placed together (a form or a module): the session components and the
// components naming a session. An auto-named session must be the only session of its
// owner and gives its name to the owner's other components.
//
// Holds references only: every component removes itself before it is destroyed, and the
// owner must outlive its components. One thread at a time.
class TComponentOwner {
public:
  const std::vector<TOwnedSession *> &Sessions() const { return sessions_; }
  const std::vector<TSessionNameUser *> &SessionNameUsers() const { return users_; }
  // The owner's auto-named session, or null.
  TOwnedSession *AutoSession() const;

  void AddSession(TOwnedSession &session);
  void RemoveSession(TOwnedSession &session);
  // A component added while the owner has an auto-named session takes its name.
  void AddSessionNameUser(TSessionNameUser &user);
  void RemoveSessionNameUser(TSessionNameUser &user);

private:
  std::vector<TOwnedSession *> sessions_;
  std::vector<TSessionNameUser *> users_;
};

} // namespace nexora
