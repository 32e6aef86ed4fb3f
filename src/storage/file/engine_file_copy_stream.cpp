/*
 * Lets an open TEngineFile serve as a TCopyStream. It keeps its own position and seeks to it under
 * the file's I/O lock before each transfer, so other use of the same handle between calls does not
 * move the stream.
 */
#include "storage/file/engine_file_copy_stream.h"

#include "storage/file/engine_file.h"

namespace nexora {

TEngineFileCopyStream::TEngineFileCopyStream(TEngineFile &file) : file_(file) {
  TEngineFileIO io(file_);
  position_ = file_.Seek(1, 0);
}

std::int32_t TEngineFileCopyStream::Read(void *buffer, std::int32_t count) {
  TEngineFileIO io(file_);
  // A seek that lands anywhere but position_ means the position cannot be reached.
  if (file_.Seek(0, position_) != position_) {
    file_.RaiseError(NEXORA_READERR);
  }
  // allowShort lets a read near the end return fewer bytes: reading 100 at 4090 of a 4096-byte
  // file returns 6 and leaves position_ at 4096.
  const std::int32_t read = file_.ReadBuffer(buffer, count, true);
  position_ += read;
  return read;
}

void TEngineFileCopyStream::Write(const void *buffer, std::int32_t count) {
  if (count == 0) {
    return;
  }
  TEngineFileIO io(file_);
  if (file_.Seek(0, position_) != position_) {
    file_.RaiseError(NEXORA_WRITEERR);
  }
  file_.WriteBuffer(buffer, count);
  position_ += count;
}

std::int64_t TEngineFileCopyStream::Size() {
  TEngineFileIO io(file_);
  return file_.GetFileSize();
}

std::string TEngineFileCopyStream::FileName() const { return file_.Name(); }

} // namespace nexora
