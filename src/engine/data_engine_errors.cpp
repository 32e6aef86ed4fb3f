#include <atomic>
#include <cerrno>
#include <unordered_map>

#include "engine/data_engine.h"
#include "engine/engine_error.h"
#include "engine/error_catalogue.h"
#include "engine/os_error_map.h"
#include "support/short_text.h"

namespace nexora {
namespace {

// The operating-system failure and socket error that one thread recorded for one engine
// and that no raise of that thread has taken yet.
struct TPendingFailure {
  std::int32_t OSCode = 0;
  std::int32_t OSErrorNumber = 0;
  std::int32_t SocketCode = 0;
};

// Each thread's pending failures, keyed by the engine's error key. A failure thus stays
// with the thread whose system call failed, and two engines of one process never mix.
thread_local std::unordered_map<std::uint64_t, TPendingFailure> pendingFailures;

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

void TDataEngine::DropPendingFailure() { pendingFailures.erase(errorKey_); }

void TDataEngine::RaiseError(TErrorCode code, const TErrorNames &names) {
  // Taken before the lock: the pending failure is this thread's alone.
  TPendingFailure failure;
  if (const auto pending = pendingFailures.find(errorKey_); pending != pendingFailures.end()) {
    failure = pending->second;
    pendingFailures.erase(pending);
  }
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
  TPendingFailure &failure = pendingFailures[errorKey_];
  failure.OSCode = code;
  failure.OSErrorNumber = errorNumber;
  return code;
}

void TDataEngine::SetLastSocketError(std::int32_t socketError) { pendingFailures[errorKey_].SocketCode = socketError; }

TErrorContext TDataEngine::ErrorContext() const {
  std::lock_guard lock(errorLock_);
  return errorContext_;
}

} // namespace nexora
