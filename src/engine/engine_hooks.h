#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "support/data_action.h"

namespace nexora {

// User routines that replace the engine's built-in operations. Each hook is empty by
// default; an empty hook means the built-in behaviour. The engine component installs
// them (binding itself as the sender) while the engine is inactive.

// Replaces the cipher's key set-up. outData must come from std::malloc when
// outDataBytes > 0: the owning password entry frees it with std::free.
using TCryptoInitHook =
    std::function<void(const void *key, std::int32_t keyLen, void *&outData, std::int32_t &outDataBytes)>;
// Encrypts or decrypts one 8-byte block in place with the context from the init hook.
using TCryptoBlockHook = std::function<void(void *data, void *blockBuffer)>;
// Restarts the chaining of a context.
using TCryptoResetHook = std::function<void(void *data)>;

// Replace the built-in zlib routines; the hook fills outBuffer with the whole result.
using TCompressHook = std::function<void(const void *inBuffer, std::int32_t inBytes, std::uint8_t level,
                                         std::vector<std::uint8_t> &outBuffer)>;
using TDecompressHook =
    std::function<void(const void *inBuffer, std::int32_t inBytes, std::vector<std::uint8_t> &outBuffer)>;

// Text-index filters: the first may rewrite a field's text before it is split into
// words, the second decides whether one word is indexed.
using TTextIndexFilterHook =
    std::function<void(const std::string &tableName, const std::string &fieldName, std::string &text)>;
using TTextIndexTokenFilterHook = std::function<void(const std::string &tableName, const std::string &fieldName,
                                                     const std::string &token, bool &include)>;

// The write that a trigger or error hook runs for. The layer that writes records implements
// it; the engine only carries it from the writer to the hook, so that its hook table names
// nothing above the engine. A hook installed by a layer above the writer may ask, through
// the writer's own class, for more (the cursor that writes, for instance).
// Valid for the hook call only; the thread of the writing session.
class TTriggerContext {
public:
  // The record as it was before the write (none for an error hook's call) and the record
  // being written; an error hook may mend the latter before it asks for a retry.
  virtual std::uint8_t *OldImage() const = 0;
  virtual std::uint8_t *NewImage() const = 0;
  // The record's physical number: -1 before an insert, the stored record's after a write.
  virtual std::int32_t RecordNumber() const = 0;

protected:
  ~TTriggerContext() = default;
};

// What the writing cursor reports around an insert, update or delete.
enum class TTriggerKind : std::uint8_t {
  BeforeInsert = 0,
  AfterInsert = 1,
  BeforeUpdate = 2,
  AfterUpdate = 3,
  BeforeDelete = 4,
  AfterDelete = 5,
};

// Which write failed.
enum class TErrorHookKind : std::uint8_t { Insert = 0, Update = 1, Delete = 3 };

// What the error hook decides (TDataAction): re-raise, end silently, or run the write again.

using TTriggerHook = std::function<void(TTriggerKind kind, const TTriggerContext &write)>;
using TErrorHook = std::function<void(TErrorHookKind kind, const TTriggerContext &write, const std::exception &error,
                                      TDataAction &action)>;

// Every hook the engine object holds.
struct TEngineHooks {
  TCryptoInitHook CryptoInit;
  TCryptoBlockHook EncryptBlock;
  TCryptoBlockHook DecryptBlock;
  TCryptoResetHook CryptoReset;
  TCompressHook Compress;
  TDecompressHook Decompress;
  TTextIndexFilterHook TextIndexFilter;
  TTextIndexTokenFilterHook TextIndexTokenFilter;
  TTriggerHook Trigger;
  TErrorHook Error;
};

} // namespace nexora
