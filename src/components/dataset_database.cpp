/*
 * Holds the default database provider as one plain pointer, null until it is set and read and
 * written without locking.
 */
#include "components/dataset_database.h"

namespace nexora {
namespace {
TDatabaseProvider *defaultProvider = nullptr;
}

TDatabaseProvider *DefaultDatabaseProvider() { return defaultProvider; }
// The pointer is stored as given and not owned; passing null removes the default.
void SetDefaultDatabaseProvider(TDatabaseProvider *provider) { defaultProvider = provider; }

} // namespace nexora
