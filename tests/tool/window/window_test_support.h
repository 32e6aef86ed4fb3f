#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "cursor/blob_handles.h"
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
    return Make(name, definition, {{ShotPhoto, photos}, {ShotIcon, icons}});
  }
  // One BLOB field of CreateBlobFields: its name and each record's size (0: null).
  struct TBlobColumn {
    std::string name;
    std::vector<int> sizes;
  };
  // Makes a table of Id and the BLOB fields in their order (none compressed, BLOB block
  // size ShotsBlockSize), a record per size of the first; returns its data file's path.
  std::string CreateBlobFields(const std::string &name, const std::vector<TBlobColumn> &columns) {
    TTableDefinition definition;
    definition.Fields = {FieldDefOf("Id", ftcInteger, 0, ShotId)};
    std::vector<std::pair<std::int16_t, std::vector<int>>> sizes;
    for (const TBlobColumn &column : columns) {
      const auto number = static_cast<std::int16_t>(definition.Fields.size() + 1);
      definition.Fields.push_back(FieldDefOf(column.name, ftcBlob, 0, number));
      sizes.emplace_back(number, column.sizes);
    }
    definition.BlobBlockSize = ShotsBlockSize;
    return Make(name, definition, sizes);
  }
  // Makes a table without BLOB fields (and with no records); returns its data file's path.
  std::string CreateWithoutBlobs(const std::string &name) {
    TDataDirectory &directory = OpenDirectory(session_, "shots", dir_.File(""));
    directory.CreateTable(name, OrdersDefinition());
    CloseDirectory(directory);
    return dir_.File(name + ".dat");
  }

private:
  // Creates the table and inserts a record per size of the first field: Id i + 1, and each
  // field's value of that many bytes, unwritten for 0.
  std::string Make(const std::string &name, const TTableDefinition &definition,
                   const std::vector<std::pair<std::int16_t, std::vector<int>>> &sizes) {
    TDataDirectory &directory = OpenDirectory(session_, "shots", dir_.File(""));
    directory.CreateTable(name, definition);
    {
      TDataCursor cursor(directory);
      cursor.SetTableName(name);
      cursor.Open();
      for (std::size_t i = 0; i < sizes.front().second.size(); ++i) {
        std::vector<std::uint8_t> image = cursor.InitNewRecord();
        WriteFieldValue(cursor.FieldDef(ShotId), image, static_cast<std::int64_t>(i + 1), 0);
        for (const auto &[field, fieldSizes] : sizes) {
          const int size = fieldSizes.at(i);
          if (size > 0) {
            const TBytes value(static_cast<std::size_t>(size), static_cast<std::uint8_t>(i));
            cursor.Blobs().OpenBlob(field, image, TBlobMode::ReadWrite, true);
            cursor.Blobs().WriteBlob(field, image, size, value.data(), 0);
          }
        }
        cursor.InsertRecord(image);
      }
    }
    CloseDirectory(directory);
    return dir_.File(name + ".dat");
  }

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
