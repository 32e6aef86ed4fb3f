/*
 * Gives one opener its own access to a table file. Open, create, delete and rename go through the
 * engine's file registry (FilesOf), which returns a shared TBaseFile and a handle. Reads, writes,
 * seeks, locks and flushes then go straight to that TBaseFile with that handle. The registry's
 * negative results are negated into engine codes and raised through the engine with the names from
 * GetErrorDatabaseName and GetErrorName, so a derived file can change the names its errors carry.
 */
#include "storage/file/engine_file.h"

#include "engine/data_engine.h"
#include "storage/file/base_file.h"
#include "storage/file/file_registry.h"
#include "support/short_text.h"

namespace nexora {

TEngineFile::TEngineFile(TDataEngine &engine, std::string name, bool inMemory)
    : engine_(engine), name_(CutText(name)), inMemory_(inMemory) {}

TEngineFile::~TEngineFile() { CloseFile(); }

std::string TEngineFile::GetErrorName() const { return name_; }

std::string TEngineFile::GetErrorDatabaseName() const { return databaseName_; }

// The registry is looked up on every call; FilesOf installs one for the engine on first use.
TFileRegistry &TEngineFile::Files() const { return FilesOf(engine_); }

void TEngineFile::RaiseError(TErrorCode code) const {
  engine_.RaiseError(code, {.DatabaseName = GetErrorDatabaseName(), .TableName = GetErrorName()});
}

bool TEngineFile::Exists() const { return Files().FileExists(name_, inMemory_); }

void TEngineFile::OpenFile() {
  if (open_) {
    return;
  }
  if (!Exists()) {
    // RaiseError does not return, so the registry is never asked to open a name that does not
    // exist.
    RaiseError(NEXORA_OSENOENT);
  }
  // readOnly goes in as this object's request and comes back as the file's real state: an opener
  // that asks for write access to a file first opened read-only gets true back.
  bool readOnly = readOnly_;
  bool forcedReadOnly = false;
  std::shared_ptr<TBaseFile> file;
  const std::int32_t handle =
      Files().OpenFile(name_, {.InMemory = inMemory_, .Hidden = hidden_, .Temporary = temporary_}, exclusive_, readOnly,
                       forcedReadOnly, file);
  if (handle < 0) {
    // The registry returns negated codes, so -11013 is raised as 11013.
    RaiseError(static_cast<TErrorCode>(-handle));
  }
  // Members are assigned only after success, so a raise above leaves the object closed with its
  // old state.
  file_ = std::move(file);
  handle_ = handle;
  readOnly_ = readOnly;
  forcedReadOnly_ = forcedReadOnly;
  open_ = true;
}

void TEngineFile::CloseFile() {
  if (file_) {
    // A file the registry no longer knows (the engine stopped) needs no closing.
    Files().CloseFile(file_.get(), inMemory_, handle_);
  }
  file_.reset();
  // A handle of 0 marks the object as closed for Handle().
  handle_ = 0;
  open_ = false;
}

void TEngineFile::CreateFile() {
  // Our own handle is given back first, or the registry would see an open count above zero and
  // refuse the create as in use.
  CloseFile();
  std::shared_ptr<TBaseFile> file;
  const std::int32_t handle =
      Files().CreateFile(name_, {.InMemory = inMemory_, .Hidden = hidden_, .Temporary = temporary_}, file);
  if (handle < 0) {
    RaiseError(static_cast<TErrorCode>(-handle));
  }
  file_ = std::move(file);
  handle_ = handle;
  readOnly_ = false;
  forcedReadOnly_ = false;
  open_ = true;
}

void TEngineFile::DeleteFile() {
  const std::int32_t result = Files().DeleteFile(name_, inMemory_);
  if (result < 0) {
    RaiseError(static_cast<TErrorCode>(-result));
  }
}

void TEngineFile::SetName(const std::string &name, bool inMemory) {
  name_ = CutText(name);
  inMemory_ = inMemory;
}

void TEngineFile::RenameFile(const std::string &newName) {
  const std::int32_t result = Files().RenameFile(name_, inMemory_, newName);
  if (result < 0) {
    RaiseError(static_cast<TErrorCode>(-result));
  }
  // The registry renames to the trimmed name, while the stored name is the cut form of newName; it
  // changes only after the registry succeeds.
  name_ = CutText(newName);
}

std::int32_t TEngineFile::ReadBuffer(void *buffer, std::int32_t count, bool allowShort) {
  const std::int32_t read = file_ ? file_->Read(handle_, buffer, count) : -1;
  // With count 512 and 300 bytes read, 300 is returned when allowShort is set; otherwise 9217 is
  // raised.
  if (read < 0 || (read != count && !allowShort)) {
    RaiseError(NEXORA_READERR);
  }
  return read;
}

void TEngineFile::WriteBuffer(const void *buffer, std::int32_t count) {
  if (!file_ || file_->Write(handle_, buffer, count) != count) {
    RaiseError(NEXORA_WRITEERR);
  }
}

void TEngineFile::FlushFile() {
  if (file_ && !file_->Flush(handle_)) {
    RaiseError(NEXORA_WRITEERR);
  }
}

std::int64_t TEngineFile::Seek(int origin, std::int64_t offset) {
  return file_ ? file_->Seek(handle_, origin, offset) : -1;
}

std::int64_t TEngineFile::GetFileSize() {
  // Origin 1 with offset 0 gives the current position and origin 2 with offset 0 gives the end,
  // which is the size. The old position is then restored. When the file is closed, both calls
  // return -1 and -1 is returned.
  const std::int64_t position = Seek(1, 0);
  const std::int64_t size = Seek(2, 0);
  if (position >= 0) {
    Seek(0, position);
  }
  return size;
}

bool TEngineFile::LockRegion(bool lock, std::int64_t length, std::int64_t offset) {
  if (!file_) {
    return false;
  }
  return lock ? file_->LockRegion(length, offset) : file_->UnlockRegion(length, offset);
}

void TEngineFile::BeginIO() {
  if (file_) {
    file_->BeginIO();
  }
}

void TEngineFile::EndIO() {
  if (file_) {
    file_->EndIO();
  }
}

} // namespace nexora
