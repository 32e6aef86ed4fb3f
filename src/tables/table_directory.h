#pragma once

#include <string>
#include <vector>

namespace nexora {

class TDataDirectoryLocks;
class TDataSession;

// A database directory as the objects it owns see it: its lock manager and its table
// objects call back through this to reach their session, the directory's names and
// state. The directory implements it and outlives everything that holds it. Used by the
// thread of the directory's session; raises nothing but what ListTables passes on.
class TTableDirectory {
public:
  virtual ~TTableDirectory() = default;

  virtual TDataSession &Session() const = 0;
  // Ends in "/", or is empty for the in-memory database opened without a path.
  virtual const std::string &Path() const = 0;
  virtual bool IsMemory() const = 0;
  // The path without its trailing separator; error messages name the directory by it.
  virtual std::string DisplayName() const = 0;
  // The names of the data files in the directory (or among the memory files), without
  // extension, sorted.
  virtual std::vector<std::string> ListTables() const = 0;
  virtual bool ReadOnly() const = 0;
  // Whether tables stay open after their last cursor closed.
  virtual bool KeepTablesOpen() const = 0;
  virtual bool InTransaction() const = 0;
  virtual bool RestrictedTransaction() const = 0;
  virtual TDataDirectoryLocks &Locks() = 0;
};

} // namespace nexora
