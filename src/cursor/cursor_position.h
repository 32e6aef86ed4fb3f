#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "support/byte_order.h"

namespace nexora {

// Where a cursor stands, as one value.
//
// In index order: the ordinal of the current key among all keys of the active index, the
// leaf page holding it, its 1-based slot there, the key itself (the bookmark in index order)
// and the record it names; with a key list, also the list entry the key came from. In
// natural order (no index): the physical record number, which is the bookmark there, and
// ordinal 0. The physical number is kept while an index is active, so that going back to
// natural order starts from it.
//
// BOF set alone means the cursor stands before its first visible record, EOF set alone
// after its last one, both set that there is none. A default value is the closed cursor's:
// no key, nothing set.
//
// A plain value: copied to go back to a place (a failed search restores the copy). Every
// change goes through the setters below; the cursor that holds it is its only writer.
class TCursorPosition {
public:
  // The key bytes of the active index (0 in natural order); the key reads as zeros.
  void SetKeyLength(std::size_t length) { key_.assign(length, 0); }
  // Just opened: on the first ordinal and slot, neither end set, until the first move.
  void Restart() {
    ordinal_ = 1;
    slot_ = 1;
    bof_ = false;
    eof_ = false;
  }
  // No record to stand on: both ends set, everything else zero.
  void SetNone() {
    ordinal_ = 0;
    physical_ = 0;
    leafPage_ = 0;
    slot_ = 0;
    keyRecordNumber_ = 0;
    std::fill(key_.begin(), key_.end(), 0);
    bof_ = true;
    eof_ = true;
  }
  // On a key of the active index: its ordinal, leaf page and 1-based slot, the key bytes
  // (key-length of them) and the record it names.
  void StandOnKey(std::int64_t ordinal, std::int32_t leafPage, std::int32_t slot, const std::uint8_t *key,
                  std::int32_t recordNumber) {
    ordinal_ = ordinal;
    leafPage_ = leafPage;
    slot_ = slot;
    std::copy_n(key, key_.size(), key_.begin());
    keyRecordNumber_ = recordNumber;
  }
  // On a physical record in natural order.
  void StandOnRecord(std::int32_t physical) {
    physical_ = physical;
    ordinal_ = 0;
  }
  // The physical record a later change to natural order starts from; the index position
  // stays (a record written in index order).
  void SetPhysical(std::int32_t physical) { physical_ = physical; }
  void SetEnds(bool bof, bool eof) {
    bof_ = bof;
    eof_ = eof;
  }
  void SetBof(bool value) { bof_ = value; }
  void SetEof(bool value) { eof_ = value; }
  // The key list entry the position came from; -1 when not from a key list.
  void SetKeyListPosition(std::int32_t position) { keyListPosition_ = position; }

  std::int64_t Ordinal() const { return ordinal_; }
  std::int32_t LeafPage() const { return leafPage_; }
  std::int32_t Slot() const { return slot_; }
  const std::vector<std::uint8_t> &Key() const { return key_; }
  std::int32_t KeyRecordNumber() const { return keyRecordNumber_; }
  std::int32_t Physical() const { return physical_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  std::int32_t KeyListPosition() const { return keyListPosition_; }
  // The physical number of the record the position names, 0 when there is none.
  std::int32_t RecordNumber(bool natural) const {
    if (natural) {
      return physical_;
    }
    return ordinal_ == 0 ? 0 : keyRecordNumber_;
  }
  // The bookmark: in natural order the physical number (4 bytes, little-endian), else the
  // key (as much as dest holds), zeros without a position.
  void WriteBookmark(std::span<std::uint8_t> dest, bool natural) const {
    if (natural) {
      StoreLittleEndian<std::int32_t>(dest.data(), physical_);
    } else if (ordinal_ == 0) {
      std::fill(dest.begin(), dest.end(), 0);
    } else {
      std::copy_n(key_.begin(), std::min(key_.size(), dest.size()), dest.begin());
    }
  }

private:
  std::int64_t ordinal_ = 0;
  std::int32_t leafPage_ = 0;
  std::int32_t slot_ = 0;
  std::vector<std::uint8_t> key_;
  std::int32_t keyRecordNumber_ = 0;
  std::int32_t physical_ = 0;
  bool bof_ = false;
  bool eof_ = false;
  std::int32_t keyListPosition_ = -1;
};

} // namespace nexora
