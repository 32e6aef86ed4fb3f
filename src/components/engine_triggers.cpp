// The engine component's trigger and error events over the engine object's hooks.
#include "components/nexora_database.h"
#include "components/nexora_engine.h"
#include "components/nexora_record.h"
#include "components/nexora_session.h"
#include "cursor/blob_handles.h"
#include "cursor/cursor_write.h"
#include "cursor/data_cursor.h"
#include "engine/engine_error.h"
#include "storage/record/field_catalogue.h"

namespace nexora {

namespace {

// A component kept with the engine object it was made for, and freed with it.
template <class T> struct TComponentHolder final : TAttachment {
  // Takes ownership of the component. The holder is handed to an engine object through
  // SetComponent, so the component lives exactly as long as that attachment.
  explicit TComponentHolder(std::unique_ptr<T> component) : Component(std::move(component)) {}
  std::unique_ptr<T> Component;
};

// The record view attached to a cursor. It is made on the cursor's first dispatch and reused for
// every later one.
struct TRecordViewHolder final : TAttachment {
  TNEXORARecord Record;
};

// Opens every BLOB value of the record as it was before the write, so that handlers read
// the old values although the write frees or replaces their chains.
void OpenOldBlobs(TDataCursor &cursor, std::uint8_t *image) {
  // There is nothing to open without an old image, or for a table that has no BLOB fields.
  if (image == nullptr || !cursor.Table().HasBlobFields()) {
    return;
  }
  const std::span<std::uint8_t> record(image, cursor.RecordSize());
  // Field numbers run from 1 to FieldCount. Only fields whose kind is a BLOB get a read-mode open
  // over the old image.
  for (std::int16_t number = 1; number <= cursor.FieldCount(); ++number) {
    if (FieldKindOf(cursor.FieldDef(number)).Blob) {
      cursor.Blobs().OpenBlob(number, record, TBlobMode::Read);
    }
  }
}

} // namespace

// The events read a write through its cursor; a write reported by anything else than a
// cursor has no record view to show and passes unseen.
void TNEXORAEngine::InstallTriggerHooks() {
  TEngineHooks &hooks = engine_->Hooks();
  // Both hooks ignore any context that is not a TCursorWrite; the dynamic_cast is the filter.
  hooks.Trigger = [this](TTriggerKind kind, const TTriggerContext &context) {
    if (const auto *write = dynamic_cast<const TCursorWrite *>(&context)) {
      DispatchTrigger(kind, *write);
    }
  };
  hooks.Error = [this](TErrorHookKind kind, const TTriggerContext &context, const std::exception &error,
                       TDataAction &action) {
    if (const auto *write = dynamic_cast<const TCursorWrite *>(&context)) {
      DispatchError(kind, *write, error, action);
    }
  };
}

TNEXORASession &TNEXORAEngine::TriggerSession(TDataSession &session) {
  // An engine session that already carries a holder gets that component back, rebound first if it
  // has gone inactive.
  if (auto *holder = dynamic_cast<TComponentHolder<TNEXORASession> *>(session.Component())) {
    if (!holder->Component->Active()) {
      holder->Component->BindEngineSession(session);
    }
    return *holder->Component;
  }
  // Otherwise a session component already bound to this engine session is reused. Only when none
  // matches is a new one made, and the engine session then owns it through a holder.
  for (TNEXORASession *component : Sessions()) {
    if (component->EngineSession() == &session) {
      return *component;
    }
  }
  auto made = std::make_unique<TNEXORASession>(*this);
  made->BindEngineSession(session);
  TNEXORASession &component = *made;
  session.SetComponent(std::make_unique<TComponentHolder<TNEXORASession>>(std::move(made)));
  return component;
}

TNEXORADatabase &TNEXORAEngine::TriggerDatabase(TNEXORASession &session, TDataDirectory &directory) {
  // Reuses the session's database component for this directory when there is one. Otherwise it
  // makes one through BindDirectory, which marks it borrowed so its disconnect leaves the
  // directory open.
  for (TNEXORADatabase *database : session.Databases()) {
    if (database->DirectoryObject() == &directory) {
      return *database;
    }
  }
  auto made = std::make_unique<TNEXORADatabase>(session);
  made->BindDirectory(directory);
  TNEXORADatabase &database = *made;
  directory.SetComponent(std::make_unique<TComponentHolder<TNEXORADatabase>>(std::move(made)));
  return database;
}

TNEXORARecord &TNEXORAEngine::TriggerRecord(TDataCursor &cursor) {
  // Made lazily and owned by the cursor through SetRecordView.
  auto *holder = dynamic_cast<TRecordViewHolder *>(cursor.RecordView());
  if (holder == nullptr) {
    auto made = std::make_unique<TRecordViewHolder>();
    holder = made.get();
    cursor.SetRecordView(std::move(made));
  }
  return holder->Record;
}

void TNEXORAEngine::FreeTriggerSessions() {
  // Detaches only the components this engine attached as holders. Clearing the attachment destroys
  // the holder and with it the session component.
  for (TNEXORASession *session : Sessions()) {
    if (TDataSession *bound = session->BoundSession();
        bound != nullptr && dynamic_cast<TComponentHolder<TNEXORASession> *>(bound->Component()) != nullptr) {
      bound->SetComponent(nullptr);
    }
  }
}

void TNEXORAEngine::DispatchTrigger(TTriggerKind kind, const TCursorWrite &write) {
  // With no trigger handler assigned, no components and no record view are made.
  if (!BeforeInsertTrigger && !AfterInsertTrigger && !BeforeUpdateTrigger && !AfterUpdateTrigger &&
      !BeforeDeleteTrigger && !AfterDeleteTrigger) {
    return;
  }
  TDataCursor &cursor = write.Cursor();
  std::uint8_t *imageA = write.OldImage();
  std::uint8_t *imageB = write.NewImage();
  const std::int32_t recordNumber = write.RecordNumber();
  // Session, database and record view are resolved before any handler runs, each created on
  // demand.
  TNEXORASession &sessionComponent = TriggerSession(cursor.Directory().Session());
  TNEXORADatabase &database = TriggerDatabase(sessionComponent, cursor.Directory());
  TNEXORARecord &record = TriggerRecord(cursor);
  TNEXORARecordDataSet &view = record.DataSet();
  const std::string tableName = cursor.TableName();

  // Engine errors pass through unchanged. Any other exception from a handler is reraised through
  // the cursor as NEXORA_TRIGGERERROR with its message.
  const auto call = [&](const TTriggerEvent &event) {
    try {
      event(*this, sessionComponent, database, tableName, record);
    } catch (const ENEXORAEngineError &) {
      throw;
    } catch (const std::exception &error) {
      cursor.RaiseIfError(NEXORA_TRIGGERERROR, error.what());
    }
  };
  const auto before = [&](const TTriggerEvent &event) {
    if (!event) {
      return;
    }
    // The view is bound and put into edit only when it is not already editing, so the before step
    // and its later after step share one edit.
    if (view.State() != dsEdit) {
      view.Bind(cursor, recordNumber, true, imageB, imageA);
      view.BeginEdit();
    }
    try {
      call(event);
    } catch (...) {
      try {
        view.EndEdit();
      } catch (...) {
        // The handler's failure is the one to report.
      }
      throw;
    }
  };
  const auto after = [&](const TTriggerEvent &event) {
    // The after step always ends the edit a before step may have opened, even without an after
    // handler, and then rebinds for the handler.
    view.EndEdit();
    if (event) {
      view.Bind(cursor, recordNumber, true, imageB, imageA);
      call(event);
    }
  };

  switch (kind) {
  case TTriggerKind::BeforeInsert:
    before(BeforeInsertTrigger);
    break;
  case TTriggerKind::AfterInsert:
    after(AfterInsertTrigger);
    break;
  case TTriggerKind::BeforeUpdate:
    // Old BLOBs are opened when either update handler exists, because both handlers read the old
    // values after the write has freed or replaced them.
    if (BeforeUpdateTrigger || AfterUpdateTrigger) {
      OpenOldBlobs(cursor, imageA);
    }
    before(BeforeUpdateTrigger);
    break;
  case TTriggerKind::AfterUpdate:
    after(AfterUpdateTrigger);
    break;
  case TTriggerKind::BeforeDelete:
    if (BeforeDeleteTrigger || AfterDeleteTrigger) {
      OpenOldBlobs(cursor, imageA);
    }
    before(BeforeDeleteTrigger);
    break;
  case TTriggerKind::AfterDelete:
    after(AfterDeleteTrigger);
    break;
  }
}

void TNEXORAEngine::DispatchError(TErrorHookKind kind, const TCursorWrite &write, const std::exception &error,
                                  TDataAction &action) {
  // Fail is the default answer, so an absent handler leaves the write failing.
  action = TDataAction::daFail;
  if (!OnInsertError && !OnUpdateError && !OnDeleteError) {
    return;
  }
  TDataCursor &cursor = write.Cursor();
  std::uint8_t *image = write.NewImage();
  const std::int32_t recordNumber = write.RecordNumber();
  TNEXORASession &sessionComponent = TriggerSession(cursor.Directory().Session());
  TNEXORADatabase &database = TriggerDatabase(sessionComponent, cursor.Directory());
  TNEXORARecord &record = TriggerRecord(cursor);
  TNEXORARecordDataSet &view = record.DataSet();
  // Any kind other than Insert or Update uses OnDeleteError.
  const TErrorEvent &event = kind == TErrorHookKind::Insert   ? OnInsertError
                             : kind == TErrorHookKind::Update ? OnUpdateError
                                                              : OnDeleteError;
  try {
    if (event) {
      if (view.State() != dsEdit) {
        // Bound with the new image as both buffers.
        view.Bind(cursor, recordNumber, true, image, image);
        view.BeginEdit();
      }
      event(*this, sessionComponent, database, cursor.TableName(), record, error, action);
    }
  } catch (...) {
    try {
      view.EndEdit();
    } catch (...) {
      // The handler's failure is the one to report.
    }
    throw;
  }
  // A retry answer leaves the view in edit; any other answer ends the edit.
  if (action != TDataAction::daRetry) {
    view.EndEdit();
  }
}

} // namespace nexora
