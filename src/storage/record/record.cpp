/*
 * Keeps one cached record image, always clear in memory. Loads and stores go through the base
 * buffer and then the owner's cipher, and header reads and writes go through TRecordView and
 * TRecordEditor over the cached image. Every setter marks the buffer dirty except SetOwnNumber.
 */
#include "storage/record/record.h"

#include "storage/cache/buffer_io.h"
#include "storage/record/record_view.h"

namespace nexora {

TRecord::TRecord(TBufferIO &io) : TCachedBuffer(io, io.GetPayloadSize()) {}

// Works in place over the whole payload of DataSize bytes.
void TRecord::Decipher(std::uint8_t *image) { Owner().DecipherImage(image, DataSize()); }

void TRecord::LoadImage(const std::uint8_t *image) {
  // The base buffer copies the stored bytes into the cache first; only then is the cached copy
  // deciphered, so the cache holds clear bytes.
  TBuffer::LoadImage(image);
  Decipher(Data());
}

void TRecord::StoreImage(std::uint8_t *image) {
  // The clear cached bytes are copied out first and then only the outgoing copy is enciphered, so
  // the cache stays clear.
  TBuffer::StoreImage(image);
  Owner().EncipherImage(image, DataSize());
}

// The image's header through the record view; setters that the format says mark the
// record dirty do so here.
std::uint8_t TRecord::Status() const { return TRecordView({}, Image()).Status(); }

void TRecord::SetStatus(std::uint8_t status) {
  // An empty field list is enough, because the header accessors do not read field definitions.
  TRecordEditor({}, Image()).SetStatus(status);
  MarkDirty();
}

bool TRecord::Deleted() const { return TRecordView({}, Image()).Deleted(); }

std::int32_t TRecord::ChainWord() const { return TRecordView({}, Image()).ChainWord(); }

void TRecord::SetChainWord(std::int32_t next) {
  TRecordEditor({}, Image()).SetChainWord(next);
  MarkDirty();
}

// Writes the same chain word as SetChainWord without MarkDirty, so setting the in-memory own
// number alone never causes a write.
void TRecord::SetOwnNumber(std::int32_t number) { TRecordEditor({}, Image()).SetChainWord(number); }

std::int32_t TRecord::RecordID() const { return TRecordView({}, Image()).RecordID(); }

void TRecord::SetRecordID(std::int32_t recordID) {
  TRecordEditor({}, Image()).SetRecordID(recordID);
  MarkDirty();
}

TDigest TRecord::RecordHash() const { return TRecordView({}, Image()).RecordHash(); }

void TRecord::SetRecordHash(const TDigest &hash) {
  TRecordEditor({}, Image()).SetRecordHash(hash);
  MarkDirty();
}

} // namespace nexora
