#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "cursor/cursor_test_support.h"
#include "storage/file_test_support.h"

namespace nexora::testing {

// The shots table: Id, then the BLOB fields Photo and Icon (neither compressed), BLOB
// block size 512. Record i holds a Photo of photos[i] bytes and an Icon of icons[i] bytes;
// a size of 0 leaves the value unwritten (null).
enum TShotsField : std::int16_t { ShotId = 1, ShotPhoto = 2, ShotIcon = 3 };
inline constexpr std::uint32_t ShotsBlockSize = 512;

inline TTableDefinition ShotsDefinition() {
  TTableDefinition definition;
  definition.Fields = {FieldDefOf("Id", ftcInteger, 0, ShotId), FieldDefOf("Photo", ftcBlob, 0, ShotPhoto, fstGraphic),
                       FieldDefOf("Icon", ftcBlob, 0, ShotIcon)};
  definition.BlobBlockSize = ShotsBlockSize;
  return definition;
}

// A temporary directory whose tables are made by an engine of its own, to be read by the
// table components of the default engine.
class TShotsTables {
public:
  TShotsTables() : session_(engine_.NewSession()) {}

  std::string Path(const std::string &file) const { return dir_.File(file); }

  // Makes the table (encrypted with the password when one is given) and returns the full
  // path of its data file.
  std::string Create(const std::string &name, const std::vector<int> &photos, const std::vector<int> &icons,
                     const std::string &password = {}) {
    TTableDefinition definition = ShotsDefinition();
    if (!password.empty()) {
      session_.AddPassword(password);
      definition.Encrypted = true;
      definition.Password = password;
    }
    TDataDirectory &directory = OpenDirectory(session_, "shots", dir_.File(""));
    directory.CreateTable(name, definition);
    {
      TDataCursor cursor(directory);
      cursor.SetTableName(name);
      cursor.Open();
      for (std::size_t i = 0; i < photos.size(); ++i) {
        std::vector<std::uint8_t> image = cursor.InitNewRecord();
        WriteFieldValue(cursor.FieldDef(ShotId), image, static_cast<std::int64_t>(i + 1), 0);
        for (const auto &[field, size] : {std::pair{ShotPhoto, photos[i]}, std::pair{ShotIcon, icons.at(i)}}) {
          if (size > 0) {
            const TBytes value(static_cast<std::size_t>(size), static_cast<std::uint8_t>(i));
            cursor.OpenBlob(field, image, TBlobMode::ReadWrite, true);
            cursor.WriteBlob(field, image, size, value.data(), 0);
          }
        }
        cursor.InsertRecord(image);
      }
    }
    CloseDirectory(directory);
    return dir_.File(name + ".dat");
  }
  // Makes a table without BLOB fields (and with no records); returns its data file's path.
  std::string CreateWithoutBlobs(const std::string &name) {
    TDataDirectory &directory = OpenDirectory(session_, "shots", dir_.File(""));
    directory.CreateTable(name, OrdersDefinition());
    CloseDirectory(directory);
    return dir_.File(name + ".dat");
  }

private:
  TTempDir dir_;
  TTestEngine engine_;
  TDataSession &session_;
};

// Answers the next modal dialog of type T that opens, with the handler, from the event
// loop the dialog runs. Counts the dialogs answered.
template <class T> class TDialogAnswer {
public:
  explicit TDialogAnswer(std::function<void(T &)> handler) : handler_(std::move(handler)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
        ++answered_;
        handler_(*dialog);
      }
    });
    timer_.start(PollMs);
  }
  int Answered() const { return answered_; }

private:
  static constexpr int PollMs = 10;
  std::function<void(T &)> handler_;
  QTimer timer_;
  int answered_ = 0;
};

} // namespace nexora::testing
