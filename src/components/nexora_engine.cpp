/*
 * Implements the engine component's activation, its settings properties, the events that replace
 * engine routines and its list of session components. Each setter first compares the new value
 * with the stored one, so assigning the current value is a no-op even while the engine runs; only
 * a real change calls CheckInactive, which raises while active. Most settings live in the engine
 * object's TEngineSettings and are reached through a pointer to member by ChangeSetting and
 * ChangeExtension, while engineType_ and lockFileName_ are the component's own fields. Event
 * setters keep the handler in a member and install an engine hook that calls it. The session list
 * and auto-session numbers are changed only under sessionListLock_, and activation only under
 * activationLock_.
 */
#include "components/nexora_engine.h"

#include <algorithm>
#include <utility>

#include "components/component_messages.h"
#include "support/short_text.h"

namespace nexora {

namespace {

// The extension as stored: with a leading ".".
std::string ExtensionText(std::string_view value) {
  // The stored form is whatever CutText returns, with a "." put in front when it is missing: "dat"
  // becomes ".dat" and ".dat" stays as it is. An empty result stays empty.
  std::string extension = CutText(value);
  if (!extension.empty() && extension.front() != '.') {
    extension.insert(extension.begin(), '.');
  }
  return extension;
}

} // namespace

// --- activation

void TNEXORAEngine::SetActive(bool value) {
  // The lock is held across the whole change, including both handlers. Checking Active() under it
  // means a second SetActive(true) waiting here returns instead of starting the engine again.
  std::lock_guard lock(activationLock_);
  if (value == Active()) {
    return;
  }
  if (value) {
    // OnStartup runs before Start, while Active() is still false, so its handler may still change
    // settings without CheckInactive raising.
    if (OnStartup) {
      OnStartup(*this);
    }
    engine_->Start(lockFileName_);
    return;
  }
  // Order: sessions first, then the engine object stops, then OnShutdown. The handler therefore
  // sees an inactive engine.
  DeactivateSessions();
  engine_->Stop();
  if (OnShutdown) {
    OnShutdown(*this);
  }
}

// --- properties

void TNEXORAEngine::CheckInactive() const {
  if (Active()) {
    RaiseComponentError(messages::EngineActive);
  }
}

// The equality test comes before CheckInactive, so storing the current value never raises. The
// value is moved in only after the check passes, so a raise leaves the setting unchanged.
template <class T> void TNEXORAEngine::ChangeSetting(T TEngineSettings::*setting, T value) {
  T &stored = engine_->Settings().*setting;
  if (stored == value) {
    return;
  }
  CheckInactive();
  stored = std::move(value);
}

void TNEXORAEngine::ChangeExtension(std::string TEngineSettings::*setting, std::string_view value) {
  if (value.empty()) {
    return;
  }
  // The comparison is made on the text with its dot, so "dat" while ".dat" is stored counts as no
  // change and does not raise.
  ChangeSetting(setting, ExtensionText(value));
}

void TNEXORAEngine::SetEngineType(TEngineType value) {
  if (value == engineType_) {
    return;
  }
  CheckInactive();
  engineType_ = value;
}

void TNEXORAEngine::SetEngineSignature(std::string_view value) {
  // The comparison uses the CutText form, but the raw value is what goes to the engine object.
  if (CutText(value) == engine_->EngineSignature()) {
    return;
  }
  CheckInactive();
  engine_->SetEngineSignature(value);
}

void TNEXORAEngine::SetLargeFileSupport(bool value) { ChangeSetting(&TEngineSettings::LargeFileSupport, value); }

void TNEXORAEngine::SetLockFileName(std::string_view value) {
  const std::string name = CutText(value);
  if (name == lockFileName_) {
    return;
  }
  CheckInactive();
  // Kept by the component, not by the engine settings. SetActive passes it to Start, so a change
  // only matters at the next activation.
  lockFileName_ = name;
}

void TNEXORAEngine::SetMaxTableDataBufferSize(std::int32_t value) {
  // The minimum is applied before comparing. For example, 4096 becomes 8192, so with 8192 already
  // stored it is no change and does not raise.
  ChangeSetting(&TEngineSettings::MaxTableDataBufferSize, std::max(value, 8192));
}
void TNEXORAEngine::SetMaxTableDataBufferCount(std::int32_t value) {
  ChangeSetting(&TEngineSettings::MaxTableDataBufferCount, std::max(value, 16));
}
void TNEXORAEngine::SetMaxTableIndexBufferSize(std::int32_t value) {
  ChangeSetting(&TEngineSettings::MaxTableIndexBufferSize, std::max(value, 32768));
}
void TNEXORAEngine::SetMaxTableIndexBufferCount(std::int32_t value) {
  ChangeSetting(&TEngineSettings::MaxTableIndexBufferCount, std::max(value, 8));
}
void TNEXORAEngine::SetMaxTableBlobBufferSize(std::int32_t value) {
  ChangeSetting(&TEngineSettings::MaxTableBlobBufferSize, std::max(value, 8192));
}
void TNEXORAEngine::SetMaxTableBlobBufferCount(std::int32_t value) {
  ChangeSetting(&TEngineSettings::MaxTableBlobBufferCount, std::max(value, 32));
}

void TNEXORAEngine::SetTableDataExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableDataExtension, value);
}
void TNEXORAEngine::SetTableIndexExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableIndexExtension, value);
}
void TNEXORAEngine::SetTableBlobExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableBlobExtension, value);
}
void TNEXORAEngine::SetTableDataBackupExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableDataBackupExtension, value);
}
void TNEXORAEngine::SetTableIndexBackupExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableIndexBackupExtension, value);
}
void TNEXORAEngine::SetTableBlobBackupExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableBlobBackupExtension, value);
}
void TNEXORAEngine::SetTableDataUpgradeExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableDataUpgradeExtension, value);
}
void TNEXORAEngine::SetTableIndexUpgradeExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableIndexUpgradeExtension, value);
}
void TNEXORAEngine::SetTableBlobUpgradeExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableBlobUpgradeExtension, value);
}
void TNEXORAEngine::SetTableDataTempExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableDataTempExtension, value);
}
void TNEXORAEngine::SetTableIndexTempExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableIndexTempExtension, value);
}
void TNEXORAEngine::SetTableBlobTempExtension(std::string_view value) {
  ChangeExtension(&TEngineSettings::TableBlobTempExtension, value);
}

void TNEXORAEngine::SetCreateTempTablesInDatabase(bool value) {
  ChangeSetting(&TEngineSettings::CreateTempTablesInDatabase, value);
}
void TNEXORAEngine::SetTableFilterIndexThreshhold(std::uint8_t value) {
  // Values 101 to 255 are dropped silently, and nothing is raised even while the engine is active.
  if (value <= 100) {
    ChangeSetting(&TEngineSettings::TableFilterIndexThreshhold, value);
  }
}
void TNEXORAEngine::SetTableReadLockWaitTime(std::uint16_t value) {
  ChangeSetting(&TEngineSettings::TableReadLockWaitTime, value);
}
void TNEXORAEngine::SetTableReadLockRetryCount(std::uint16_t value) {
  ChangeSetting(&TEngineSettings::TableReadLockRetryCount, value);
}
void TNEXORAEngine::SetTableWriteLockWaitTime(std::uint16_t value) {
  ChangeSetting(&TEngineSettings::TableWriteLockWaitTime, value);
}
void TNEXORAEngine::SetTableWriteLockRetryCount(std::uint16_t value) {
  ChangeSetting(&TEngineSettings::TableWriteLockRetryCount, value);
}
void TNEXORAEngine::SetTableTransLockWaitTime(std::uint16_t value) {
  ChangeSetting(&TEngineSettings::TableTransLockWaitTime, value);
}
void TNEXORAEngine::SetTableTransLockRetryCount(std::uint16_t value) {
  ChangeSetting(&TEngineSettings::TableTransLockRetryCount, value);
}
void TNEXORAEngine::SetTableMaxReadLockCount(std::uint16_t value) {
  // 0 is dropped silently.
  if (value != 0) {
    ChangeSetting(&TEngineSettings::TableMaxReadLockCount, value);
  }
}

// --- events replacing engine routines

template <class TEvent, class THook>
void TNEXORAEngine::InstallEvent(TEvent TNEXORAEngine::*event, THook TEngineHooks::*hook, TEvent value) {
  // The engine object's routines change only while it is inactive: a cipher swapped under
  // open tables would garble what they write.
  CheckInactive();
  // The event is stored before the hook is built. The hook captures only this and the member
  // pointer, so it reads the stored handler each time it runs.
  this->*event = std::move(value);
  if (this->*event) {
    // The generic lambda forwards whatever arguments the engine passes and puts *this in front as
    // the sender. Each hook thus takes the event's parameters without the sender.
    engine_->Hooks().*hook = [this, event](auto &&...arguments) {
      (this->*event)(*this, std::forward<decltype(arguments)>(arguments)...);
    };
  } else {
    engine_->Hooks().*hook = nullptr;
  }
}

void TNEXORAEngine::SetOnCryptoInit(TCryptoInitEvent event) {
  InstallEvent(&TNEXORAEngine::onCryptoInit_, &TEngineHooks::CryptoInit, std::move(event));
}
void TNEXORAEngine::SetOnEncryptBlock(TCryptoBlockEvent event) {
  InstallEvent(&TNEXORAEngine::onEncryptBlock_, &TEngineHooks::EncryptBlock, std::move(event));
}
void TNEXORAEngine::SetOnDecryptBlock(TCryptoBlockEvent event) {
  InstallEvent(&TNEXORAEngine::onDecryptBlock_, &TEngineHooks::DecryptBlock, std::move(event));
}
void TNEXORAEngine::SetOnCryptoReset(TCryptoResetEvent event) {
  InstallEvent(&TNEXORAEngine::onCryptoReset_, &TEngineHooks::CryptoReset, std::move(event));
}
void TNEXORAEngine::SetOnCompress(TCompressEvent event) {
  InstallEvent(&TNEXORAEngine::onCompress_, &TEngineHooks::Compress, std::move(event));
}
void TNEXORAEngine::SetOnDecompress(TDecompressEvent event) {
  InstallEvent(&TNEXORAEngine::onDecompress_, &TEngineHooks::Decompress, std::move(event));
}
void TNEXORAEngine::SetOnTextIndexFilter(TTextIndexFilterEvent event) {
  InstallEvent(&TNEXORAEngine::onTextIndexFilter_, &TEngineHooks::TextIndexFilter, std::move(event));
}
void TNEXORAEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent event) {
  InstallEvent(&TNEXORAEngine::onTextIndexTokenFilter_, &TEngineHooks::TextIndexTokenFilter, std::move(event));
}

// --- sessions

std::vector<TNEXORASession *> TNEXORAEngine::Sessions() const {
  std::lock_guard lock(sessionListLock_);
  // Returns a copy, so callers can walk it without the lock while sessions register or leave.
  return sessions_;
}

void TNEXORAEngine::AddSession(TNEXORASession &session) {
  std::lock_guard lock(sessionListLock_);
  // Nothing checks for duplicates. A session added twice appears twice, and RemoveSession's
  // std::erase removes every entry for it.
  sessions_.push_back(&session);
}

void TNEXORAEngine::RemoveSession(TNEXORASession &session) {
  std::lock_guard lock(sessionListLock_);
  std::erase(sessions_, &session);
}

int TNEXORAEngine::TakeAutoSessionNumber() {
  std::lock_guard lock(sessionListLock_);
  // Finds the lowest free slot. With flags {true, false, true}, the number is 1 and that slot is
  // taken. With {true, true}, the number is 2 and a new slot is appended.
  const auto free = std::find(autoSessionNumbers_.begin(), autoSessionNumbers_.end(), false);
  // The number is computed before push_back, which invalidates the iterator free.
  const auto number = static_cast<int>(free - autoSessionNumbers_.begin());
  if (free == autoSessionNumbers_.end()) {
    autoSessionNumbers_.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TNEXORAEngine::ReleaseAutoSessionNumber(int number) {
  std::lock_guard lock(sessionListLock_);
  // Numbers out of range are ignored, so releasing a number never taken does nothing. The vector
  // never shrinks.
  if (number >= 0 && static_cast<std::size_t>(number) < autoSessionNumbers_.size()) {
    autoSessionNumbers_[static_cast<std::size_t>(number)] = false;
  }
}

} // namespace nexora
