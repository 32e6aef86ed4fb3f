#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "engine/data_engine.h"
#include "engine/engine_error.h"
#include "engine/error_catalogue.h"
#include "engine/os_error_map.h"
#include "support/short_text.h"

namespace nexora {
namespace {

// The operating-system failure and socket error that one thread recorded for one engine
// and that no raise of that thread on that engine has taken yet.
struct TPendingFailure {
  std::uint64_t EngineKey = 0; // 0: a free slot
  std::int32_t OSCode = 0;
  std::int32_t OSErrorNumber = 0;
  std::int32_t SocketCode = 0;
};

// Each thread's pending failures, one slot per engine. A thread has them for few engines at
// once (one in a program, a handful in tests); when every slot is in use they are reused in
// turn, so an old failure of another engine may be lost but is never reported as this one's.
// Trivially destructible on purpose: objects torn down at process exit, after the thread's
// own objects are gone, may still raise.
constexpr std::size_t PendingSlots = 8;
struct TPendingFailures {
  std::array<TPendingFailure, PendingSlots> Slots{};
  std::size_t NextReused = 0;
};
thread_local TPendingFailures pendingFailures;

// The calling thread's slot for that engine, taken when it has none.
TPendingFailure &PendingSlotOf(std::uint64_t engineKey) {
  TPendingFailure *free = nullptr;
  for (TPendingFailure &slot : pendingFailures.Slots) {
    if (slot.EngineKey == engineKey) {
      return slot;
    }
    if (free == nullptr && slot.EngineKey == 0) {
      free = &slot;
    }
  }
  if (free == nullptr) {
    free = &pendingFailures.Slots[pendingFailures.NextReused];
    pendingFailures.NextReused = (pendingFailures.NextReused + 1) % PendingSlots;
  }
  *free = TPendingFailure{.EngineKey = engineKey};
  return *free;
}

// Empties the calling thread's slot for that engine and returns what it held (nothing
// pending: all zeros).
TPendingFailure TakePendingFailure(std::uint64_t engineKey) {
  for (TPendingFailure &slot : pendingFailures.Slots) {
    if (slot.EngineKey == engineKey) {
      const TPendingFailure taken = slot;
      slot = TPendingFailure{};
      return taken;
    }
  }
  return TPendingFailure{};
}

TErrorNames CutNames(const TErrorNames &names) {
  return TErrorNames{
      .ServerAddress = CutText(names.ServerAddress),
      .UserName = CutText(names.UserName),
      .DatabaseName = CutText(names.DatabaseName),
      .TableName = CutText(names.TableName),
      .FieldName = CutText(names.FieldName),
      .IndexName = CutText(names.IndexName),
      .Detail = CutText(names.Detail),
      .ProcedureName = CutText(names.ProcedureName),
      .EventName = CutText(names.EventName),
      .Line = names.Line,
      .Column = names.Column,
  };
}

} // namespace

std::uint64_t TDataEngine::NewErrorKey() {
  static std::atomic<std::uint64_t> nextKey{1};
  return nextKey.fetch_add(1);
}

void TDataEngine::DropPendingFailure() { TakePendingFailure(errorKey_); }

void TDataEngine::RaiseError(TErrorCode code, const TErrorNames &names) {
  // Taken before the lock: the pending failure is this thread's alone.
  const TPendingFailure failure = TakePendingFailure(errorKey_);
  // The lock is held until the exception has copied the context, so every exception
  // carries the names of its own raise even when several threads fail at once.
  std::lock_guard lock(errorLock_);
  errorContext_ = TErrorContext{
      .Code = code,
      .OSCode = failure.OSCode,
      .SocketCode = failure.SocketCode,
      .OSErrorNumber = failure.OSErrorNumber,
      .Names = CutNames(names),
  };
  throw ENEXORAEngineError(code, errorContext_);
}

std::string TDataEngine::GetErrorMessage(TErrorCode code) const {
  std::lock_guard lock(errorLock_);
  return FormatErrorMessage(code, errorContext_);
}

std::string TDataEngine::GetErrorConstant(TErrorCode code) { return ErrorConstantName(code); }

TErrorCode TDataEngine::MapLastOSError() {
  const int errorNumber = errno;
  const TErrorCode code = MapOSError(errorNumber);
  TPendingFailure &failure = PendingSlotOf(errorKey_);
  failure.OSCode = code;
  failure.OSErrorNumber = errorNumber;
  return code;
}

void TDataEngine::SetLastSocketError(std::int32_t socketError) { PendingSlotOf(errorKey_).SocketCode = socketError; }

TErrorContext TDataEngine::ErrorContext() const {
  std::lock_guard lock(errorLock_);
  return errorContext_;
}

} // namespace nexora
