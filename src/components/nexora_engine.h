#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_engine.h"

namespace nexora {

class TCursorWrite;
class TDataCursor;
class TDataDirectory;
class TDataSession;
class TNEXORASession;
class TNEXORAEngine;
class TNEXORADatabase;
class TNEXORARecord;

enum TEngineType : std::uint8_t { etClient = 0, etServer = 1 };

// The version every component reports.
inline constexpr std::string_view ComponentEngineVersion = "4.27 Build 1";

using TEngineEvent = std::function<void(TNEXORAEngine &sender)>;
using TCryptoInitEvent = std::function<void(TNEXORAEngine &sender, const void *key, std::int32_t keyLen, void *&outData,
                                            std::int32_t &outDataBytes)>;
using TCryptoBlockEvent = std::function<void(TNEXORAEngine &sender, void *data, void *blockBuffer)>;
using TCryptoResetEvent = std::function<void(TNEXORAEngine &sender, void *data)>;
using TCompressEvent = std::function<void(TNEXORAEngine &sender, const void *inBuffer, std::int32_t inBytes,
                                          std::uint8_t level, std::vector<std::uint8_t> &outBuffer)>;
using TDecompressEvent = std::function<void(TNEXORAEngine &sender, const void *inBuffer, std::int32_t inBytes,
                                            std::vector<std::uint8_t> &outBuffer)>;
using TTextIndexFilterEvent = std::function<void(TNEXORAEngine &sender, const std::string &tableName,
                                                 const std::string &fieldName, std::string &text)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TNEXORAEngine &sender, const std::string &tableName, const std::string &fieldName,
                       const std::string &token, bool &include)>;

// Trigger events: called by every insert, update and delete of any table through any
// session, with the session and database components of the write, the table's name and
// the record view over the record being written (writable in the before-insert and
// before-update events). A handler's ENEXORAEngineError passes on; any other exception
// becomes engine error 11314 naming the table with the handler's message. A handler may
// not write to the table it runs for (11314).
using TTriggerEvent = std::function<void(TNEXORAEngine &Sender, TNEXORASession &TriggerSession,
                                         TNEXORADatabase &TriggerDatabase, const std::string &TableName,
                                         TNEXORARecord &CurrentRecord)>;
// Error events: called when an insert, update or delete (or its after-trigger) failed,
// with the record being written and the failure. Action starts as daFail (the failure
// passes on); daAbort ends the write silently, daRetry runs it again from its
// before-trigger (the record view stays in edit meanwhile, so that the handler can mend
// the record).
using TErrorEvent =
    std::function<void(TNEXORAEngine &Sender, TNEXORASession &ErrorSession, TNEXORADatabase &ErrorDatabase,
                       const std::string &TableName, TNEXORARecord &CurrentRecord, const std::exception &E,
                       TDataAction &Action)>;

// The engine component: the one engine of the process. Owns the engine object
// (TDataEngine) and its default session component ("Default", made on first use), carries
// the engine settings as properties and starts and stops the engine object.
//
// At most one engine component lives at a time: constructing a second raises "An engine
// component already exists". DefaultEngine() gives the living one, creating it on first
// use. Every setting except Active, EngineVersion and FilterRecordCounts, and every event
// that replaces an engine routine, may change only while the engine is inactive ("Cannot
// perform this operation when the engine is active"); setting a property to its current
// value never raises.
//
// Session components register themselves here; those made by the program must be
// destroyed before the engine component (its destruction deactivates any left, so that no
// engine session outlives the engine object). The session list and the auto-session numbers
// are guarded by sessionListLock_, the activation of the engine and of the default session
// by activationLock_; both may be used from any thread. Everything else is for one thread
// at a time.
class TNEXORAEngine {
public:
  // Builds the engine object with its defaults and locale list and becomes the process's
  // engine component; raises "An engine component already exists" while another lives.
  TNEXORAEngine();
  // Deactivates (every session first), frees the default session and the engine object.
  ~TNEXORAEngine();
  TNEXORAEngine(const TNEXORAEngine &) = delete;
  TNEXORAEngine &operator=(const TNEXORAEngine &) = delete;

  // The engine object this component owns.
  TDataEngine &Engine() { return *engine_; }

  // --- activation
  bool Active() const { return engine_->Active(); }
  // true: OnStartup, then the engine object starts with LockFileName. false: every session
  // is deactivated (last first), the engine object stops, OnShutdown. Under ActivationLock().
  void SetActive(bool value);
  // Held while the engine or the default session changes activation: the sessions of
  // several threads activate both on first use. Recursive, so that the activation of a
  // session may activate the engine and the default session on the same thread.
  std::recursive_mutex &ActivationLock() { return activationLock_; }

  // --- properties
  std::string_view EngineVersion() const { return ComponentEngineVersion; }
  TEngineType EngineType() const { return engineType_; }
  void SetEngineType(TEngineType value);
  const std::string &EngineSignature() const { return engine_->EngineSignature(); }
  void SetEngineSignature(std::string_view value);
  bool LargeFileSupport() const { return Settings().LargeFileSupport; }
  void SetLargeFileSupport(bool value);
  // Used by datasets; may change at any time.
  bool FilterRecordCounts() const { return filterRecordCounts_; }
  void SetFilterRecordCounts(bool value) { filterRecordCounts_ = value; }
  // Handed to the engine object when it starts.
  const std::string &LockFileName() const { return lockFileName_; }
  void SetLockFileName(std::string_view value);

  // Buffer limits; a value below the minimum is raised to it.
  std::int32_t MaxTableDataBufferSize() const { return Settings().MaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(std::int32_t value);
  std::int32_t MaxTableDataBufferCount() const { return Settings().MaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(std::int32_t value);
  std::int32_t MaxTableIndexBufferSize() const { return Settings().MaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(std::int32_t value);
  std::int32_t MaxTableIndexBufferCount() const { return Settings().MaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(std::int32_t value);
  std::int32_t MaxTableBlobBufferSize() const { return Settings().MaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(std::int32_t value);
  std::int32_t MaxTableBlobBufferCount() const { return Settings().MaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(std::int32_t value);

  // File extensions; a value not starting with "." gets one in front, an empty value is
  // ignored (the three files of a table would share one name).
  const std::string &TableDataExtension() const { return Settings().TableDataExtension; }
  void SetTableDataExtension(std::string_view value);
  const std::string &TableIndexExtension() const { return Settings().TableIndexExtension; }
  void SetTableIndexExtension(std::string_view value);
  const std::string &TableBlobExtension() const { return Settings().TableBlobExtension; }
  void SetTableBlobExtension(std::string_view value);
  const std::string &TableDataBackupExtension() const { return Settings().TableDataBackupExtension; }
  void SetTableDataBackupExtension(std::string_view value);
  const std::string &TableIndexBackupExtension() const { return Settings().TableIndexBackupExtension; }
  void SetTableIndexBackupExtension(std::string_view value);
  const std::string &TableBlobBackupExtension() const { return Settings().TableBlobBackupExtension; }
  void SetTableBlobBackupExtension(std::string_view value);
  const std::string &TableDataUpgradeExtension() const { return Settings().TableDataUpgradeExtension; }
  void SetTableDataUpgradeExtension(std::string_view value);
  const std::string &TableIndexUpgradeExtension() const { return Settings().TableIndexUpgradeExtension; }
  void SetTableIndexUpgradeExtension(std::string_view value);
  const std::string &TableBlobUpgradeExtension() const { return Settings().TableBlobUpgradeExtension; }
  void SetTableBlobUpgradeExtension(std::string_view value);
  const std::string &TableDataTempExtension() const { return Settings().TableDataTempExtension; }
  void SetTableDataTempExtension(std::string_view value);
  const std::string &TableIndexTempExtension() const { return Settings().TableIndexTempExtension; }
  void SetTableIndexTempExtension(std::string_view value);
  const std::string &TableBlobTempExtension() const { return Settings().TableBlobTempExtension; }
  void SetTableBlobTempExtension(std::string_view value);

  bool CreateTempTablesInDatabase() const { return Settings().CreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool value);
  // Above 100 is ignored.
  std::uint8_t TableFilterIndexThreshhold() const { return Settings().TableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(std::uint8_t value);
  std::uint16_t TableReadLockWaitTime() const { return Settings().TableReadLockWaitTime; }
  void SetTableReadLockWaitTime(std::uint16_t value);
  std::uint16_t TableReadLockRetryCount() const { return Settings().TableReadLockRetryCount; }
  void SetTableReadLockRetryCount(std::uint16_t value);
  std::uint16_t TableWriteLockWaitTime() const { return Settings().TableWriteLockWaitTime; }
  void SetTableWriteLockWaitTime(std::uint16_t value);
  std::uint16_t TableWriteLockRetryCount() const { return Settings().TableWriteLockRetryCount; }
  void SetTableWriteLockRetryCount(std::uint16_t value);
  std::uint16_t TableTransLockWaitTime() const { return Settings().TableTransLockWaitTime; }
  void SetTableTransLockWaitTime(std::uint16_t value);
  std::uint16_t TableTransLockRetryCount() const { return Settings().TableTransLockRetryCount; }
  void SetTableTransLockRetryCount(std::uint16_t value);
  // 0 is ignored.
  std::uint16_t TableMaxReadLockCount() const { return Settings().TableMaxReadLockCount; }
  void SetTableMaxReadLockCount(std::uint16_t value);

  // --- events replacing engine routines: assigning one installs it as the engine object's
  // hook, assigning an empty one restores the built-in routine
  const TCryptoInitEvent &OnCryptoInit() const { return onCryptoInit_; }
  void SetOnCryptoInit(TCryptoInitEvent event);
  const TCryptoBlockEvent &OnEncryptBlock() const { return onEncryptBlock_; }
  void SetOnEncryptBlock(TCryptoBlockEvent event);
  const TCryptoBlockEvent &OnDecryptBlock() const { return onDecryptBlock_; }
  void SetOnDecryptBlock(TCryptoBlockEvent event);
  const TCryptoResetEvent &OnCryptoReset() const { return onCryptoReset_; }
  void SetOnCryptoReset(TCryptoResetEvent event);
  const TCompressEvent &OnCompress() const { return onCompress_; }
  void SetOnCompress(TCompressEvent event);
  const TDecompressEvent &OnDecompress() const { return onDecompress_; }
  void SetOnDecompress(TDecompressEvent event);
  const TTextIndexFilterEvent &OnTextIndexFilter() const { return onTextIndexFilter_; }
  void SetOnTextIndexFilter(TTextIndexFilterEvent event);
  const TTextIndexTokenFilterEvent &OnTextIndexTokenFilter() const { return onTextIndexTokenFilter_; }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent event);

  // Around activation and deactivation.
  TEngineEvent OnStartup;
  TEngineEvent OnShutdown;

  // --- trigger and error events (may change at any time). Session components for engine
  // sessions no component owns, and database components for directories no database
  // component of the session shows, are made on the first event that needs them and live
  // as long as that session or directory; the record view of a cursor lives until the
  // cursor closes. Nothing is made while no event is assigned.
  TTriggerEvent BeforeInsertTrigger;
  TTriggerEvent AfterInsertTrigger;
  TTriggerEvent BeforeUpdateTrigger;
  TTriggerEvent AfterUpdateTrigger;
  TTriggerEvent BeforeDeleteTrigger;
  TTriggerEvent AfterDeleteTrigger;
  TErrorEvent OnInsertError;
  TErrorEvent OnUpdateError;
  TErrorEvent OnDeleteError;

  // --- sessions
  // The default session ("Default"), made on first use and owned by this component.
  TNEXORASession &DefaultSession();
  // Empty name: the default session; otherwise the first session whose SessionName equals
  // the name without regard to case; null when none does.
  TNEXORASession *FindSession(std::string_view name);
  // As FindSession; raises "Session name '%s' is not valid" when none has the name.
  TNEXORASession &GetSession(std::string_view name);
  // The registered sessions in the order they registered.
  std::vector<TNEXORASession *> Sessions() const;
  // Called by session components as they are made and destroyed.
  void AddSession(TNEXORASession &session);
  void RemoveSession(TNEXORASession &session);
  // The lowest auto-session number not in use, now taken; and giving one back.
  int TakeAutoSessionNumber();
  void ReleaseAutoSessionNumber(int number);

private:
  const TEngineSettings &Settings() const { return engine_->Settings(); }
  // Raises while the engine is active.
  void CheckInactive() const;
  // Every session, last first.
  void DeactivateSessions();
  // The engine object's trigger and error hooks (engine_triggers.cpp).
  void InstallTriggerHooks();
  void DispatchTrigger(TTriggerKind kind, const TCursorWrite &write);
  void DispatchError(TErrorHookKind kind, const TCursorWrite &write, const std::exception &error, TDataAction &action);
  // The session component of the engine session, found or made; the database component of
  // the directory in it, found or made; the cursor's record view, found or made.
  TNEXORASession &TriggerSession(TDataSession &session);
  TNEXORADatabase &TriggerDatabase(TNEXORASession &session, TDataDirectory &directory);
  TNEXORARecord &TriggerRecord(TDataCursor &cursor);
  // Frees the session components made for engine sessions.
  void FreeTriggerSessions();
  // Stores a setting of the engine object: nothing when equal, else only while inactive.
  template <class T> void ChangeSetting(T TEngineSettings::*setting, T value);
  void ChangeExtension(std::string TEngineSettings::*setting, std::string_view value);
  // Stores the event and installs (or, when empty, removes) the engine hook calling it.
  template <class TEvent, class THook>
  void InstallEvent(TEvent TNEXORAEngine::*event, THook TEngineHooks::*hook, TEvent value);

  std::unique_ptr<TDataEngine> engine_;
  TEngineType engineType_ = etClient;
  bool filterRecordCounts_ = true;
  std::string lockFileName_;

  TCryptoInitEvent onCryptoInit_;
  TCryptoBlockEvent onEncryptBlock_;
  TCryptoBlockEvent onDecryptBlock_;
  TCryptoResetEvent onCryptoReset_;
  TCompressEvent onCompress_;
  TDecompressEvent onDecompress_;
  TTextIndexFilterEvent onTextIndexFilter_;
  TTextIndexTokenFilterEvent onTextIndexTokenFilter_;

  // Guards the activation of the engine and of the default session (see ActivationLock).
  std::recursive_mutex activationLock_;
  // Guards sessions_ and autoSessionNumbers_; never held while a session is called.
  mutable std::mutex sessionListLock_;
  std::vector<TNEXORASession *> sessions_;
  std::vector<bool> autoSessionNumbers_;
  // Made once, by the first thread that asks; destroyed before engine_ (declared after it).
  std::once_flag defaultSessionMade_;
  std::unique_ptr<TNEXORASession> defaultSession_;
};

// The living engine component; made on first use (then freed at exit) when the program
// made none.
TNEXORAEngine &DefaultEngine();
// DefaultEngine().DefaultSession().
TNEXORASession &DefaultSession();

} // namespace nexora
