/*
 * Ties a table to one of the session's password entries. SetPassword gets the entry for a new
 * table and returns the check digest that CreateFiles stores in the data header. MatchPassword
 * finds an entry from a stored digest. Either one borrows the entry's crypto context, which the
 * encrypt and decrypt calls then use.
 */
#include "tables/data_session.h"
#include "tables/data_table.h"

namespace nexora {

TDigest TDataTable::SetPassword(const std::string &password) {
  const TDataPassword &entry =
      Session().PasswordForNewTable(password, TErrorNames{.DatabaseName = DatabaseName(), .TableName = TableName()});
  password_ = entry.Borrow();
  return entry.MakeCheck();
}

bool TDataTable::MatchPassword(const TDigest &passwordCheck) {
  const TDataPassword *entry = Session().PasswordForTable(passwordCheck);
  if (entry == nullptr) {
    // With no matching entry, password_ is left as it was.
    return false;
  }
  password_ = entry->Borrow();
  return true;
}

// An unencrypted data file gets no context.
void *TDataTable::CryptoContext() const { return dataFile_.IsEncrypted() ? password_.Context : nullptr; }

void TDataTable::EncryptBuffer(void *bytes, std::int32_t length) {
  Engine().EncryptBuffer(password_.Context, bytes, length);
}

void TDataTable::DecryptBuffer(void *bytes, std::int32_t length) {
  Engine().DecryptBuffer(password_.Context, bytes, length);
}

} // namespace nexora
