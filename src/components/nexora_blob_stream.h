#pragma once

#include <cstdint>
#include <span>

#include "dataset/field.h"
#include "dataset/stream.h"

namespace nexora {

class TNEXORABaseDataSet;

// The byte stream of one BLOB field of one record buffer of an engine dataset. Keeps no
// data: every operation goes to the cursor's open BLOB value for (field number, record
// buffer), which holds the whole uncompressed value in memory while open.
//
// Creating it binds to the dataset's state buffer; without one the stream stays unbound
// (reads, writes and size 0). A read stream opens the value for reading and closes it when
// destroyed; it learns the value's size at creation and loads the value only when it is
// first read, so a stream asked only for its size never holds the value. A write or read-write stream needs a field that is not read-only ("Field '%s'
// cannot be modified") and a table in edit, insert or set-key state ("Table is not in edit
// or insert mode"); it opens for writing (write mode empties the value), and a value it
// changed stays open until the record is posted or cancelled. Engine errors while opening
// pass out of the constructor. Positions outside the value read nothing and write nothing.
// Requires the field's dataset to outlive it; the dataset's thread.
class TNEXORABlobStream : public TStream {
public:
  TNEXORABlobStream(TField &field, TBlobStreamMode mode);
  ~TNEXORABlobStream() override;
  TNEXORABlobStream(const TNEXORABlobStream &) = delete;
  TNEXORABlobStream &operator=(const TNEXORABlobStream &) = delete;

  std::int32_t Read(void *dest, std::int32_t count) override;
  std::int32_t Write(const void *source, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;

private:
  std::int32_t BlobSize();
  bool OwnsOpen() const;

  TField &field_;
  TNEXORABaseDataSet &dataSet_;
  std::span<std::uint8_t> buffer_;
  std::int16_t fieldNumber_;
  bool opened_ = false;
  bool modified_ = false;
  std::int64_t position_ = 0;
};

} // namespace nexora
