/*
 * Runs the record pass. Every physical record is read once: a deleted one keeps only its chain
 * word, and a live one is marked in the state with its record ID and checked on its own. After the
 * loop the free chain is followed through the saved chain words, and the header's record count and
 * last auto-increment value are compared with what the records hold. A read failure stops the pass
 * before those checks and returns false.
 */
#include "cli/verify_records.h"

#include <algorithm>
#include <unordered_map>

#include "engine/engine_error.h"
#include "platform/os/utf8_text.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_values.h"
#include "storage/record/record_hash.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora::cli {

namespace {

// Reads a little-endian 32-bit value at a byte offset of a record image.
std::int32_t ImageI32(const std::vector<std::uint8_t> &image, std::size_t offset) {
  return LoadLittleEndian<std::int32_t>(image.data() + offset);
}

// The live record's own checks: record ID, hash, required fields; its auto-increment values
// raise highestAutoInc.
void VerifyLiveRecord(TVerifyState &state, std::int32_t n, const std::vector<std::uint8_t> &image,
                      std::int32_t &highestAutoInc) {
  const TDataFile &data = state.Table.DataFile();
  const std::int32_t id = state.RecordIDs[n];
  // The ID must lie in 1 to the header's last record ID; uniqueness is checked by the caller.
  if (id < 1 || id > data.GetLastRecordID()) {
    state.Report("Invalid logical record ID for " + state.RecordText(n));
  }
  // The stored hash is the digest-sized run of bytes at RecordHashOffset, compared with one
  // computed over the image with the field definitions.
  const TDigest stored = [&] {
    TDigest digest{};
    std::copy_n(image.begin() + RecordHashOffset, digest.size(), digest.begin());
    return digest;
  }();
  if (ComputeRecordHash(data.FieldDefs(), image) != stored) {
    state.Report("Invalid record hash for " + state.RecordText(n));
  }
  for (const TFieldDef &field : data.FieldDefs()) {
    const TFieldValue value = ReadFieldValue(field, image);
    if (field.Required() && IsNull(value)) {
      state.Report("Required field " + Windows1252ToUtf8(field.Name()) + " blank for " + state.RecordText(n));
    }
    // Auto-increment values are read as 64-bit and narrowed to 32-bit before they raise the
    // maximum.
    if (FieldKindOf(field).Kind == TFieldKind::AutoInc && !IsNull(value)) {
      highestAutoInc = std::max(highestAutoInc, static_cast<std::int32_t>(std::get<std::int64_t>(value)));
    }
  }
}

// The free chain from the header's head: every link a deleted record, no record twice,
// and every deleted record on it.
void VerifyFreeChain(TVerifyState &state, const std::vector<std::int32_t> &chainWords) {
  const std::int32_t records = state.RecordsInFile();
  std::vector<bool> chained(static_cast<std::size_t>(records) + 1, false);
  std::int32_t previous = 0;
  // Links come from chainWords, which holds a chain word only for deleted records and 0 for live
  // ones.
  for (std::int32_t n = state.Table.DataFile().GetFreeRecordHead(); n != 0; previous = n, n = chainWords[n]) {
    if (n < 1 || n > records) {
      // previous is 0 when the header's own head is out of range.
      state.Report("Invalid next free record pointer in physical record # " + std::to_string(previous));
      break;
    }
    // A record met twice means the chain loops, so the walk stops there.
    if (chained[n]) {
      state.Report("Recursive free record pointer for physical record # " + std::to_string(n));
      break;
    }
    chained[n] = true;
    if (state.Live[n]) {
      state.Report("Free record chain holds live " + state.RecordText(n));
      break;
    }
  }
  // Deleted records past a break point were never chained, so each of them is reported here as
  // well.
  for (std::int32_t n = 1; n <= records; ++n) {
    if (!state.Live[n] && !chained[n]) {
      state.Report("Deleted physical record # " + std::to_string(n) + " not in the free record chain");
    }
  }
}

} // namespace

bool VerifyRecords(TVerifyState &state) {
  TDataFile &data = state.Table.DataFile();
  // Physical records are numbered 1 to the next record number - 1; element 0 of each vector stays
  // unused.
  const std::int32_t records = data.GetNextRecordNumber() - 1;
  state.Live.assign(static_cast<std::size_t>(records) + 1, false);
  state.RecordIDs.assign(static_cast<std::size_t>(records) + 1, 0);
  std::vector<std::int32_t> chainWords(static_cast<std::size_t>(records) + 1, 0);
  // Maps each record ID to the first record that carried it; every later record with the same ID
  // is reported, the first is not.
  std::unordered_map<std::int32_t, std::int32_t> firstWithID;
  // Starting from the header's value, the maximum only changes when a record holds more; e.g. a
  // header of 10 and records up to 12 give a report of 12, while a header above every record
  // passes.
  std::int32_t highestAutoInc = data.GetLastAutoInc();
  try {
    for (std::int32_t n = 1; n <= records; ++n) {
      const std::vector<std::uint8_t> image = ReadRecordImage(data, n);
      if (image[RecordStatusOffset] == RecordStatusDeleted) {
        chainWords[n] = ImageI32(image, RecordChainOffset);
        continue;
      }
      state.Live[n] = true;
      ++state.LiveCount;
      state.RecordIDs[n] = ImageI32(image, RecordIDOffset);
      if (!firstWithID.emplace(state.RecordIDs[n], n).second) {
        state.Report("Duplicate logical record ID for " + state.RecordText(n));
      }
      VerifyLiveRecord(state, n, image, highestAutoInc);
    }
  } catch (const ENEXORAEngineError &error) {
    // On a read failure Live and LiveCount are incomplete, so the chain and header checks are
    // skipped, and false tells the caller to stop.
    state.Report(std::string("Reading the records failed: ") + error.what());
    return false;
  }
  VerifyFreeChain(state, chainWords);
  if (state.LiveCount != data.GetRecordCount()) {
    state.Report("Record count in the table header is " + std::to_string(data.GetRecordCount()) +
                 ", but the table holds " + std::to_string(state.LiveCount) + " records");
  }
  if (highestAutoInc != data.GetLastAutoInc()) {
    state.Report("Last auto-increment value in the table header is " + std::to_string(data.GetLastAutoInc()) +
                 ", but a record holds " + std::to_string(highestAutoInc));
  }
  return true;
}

} // namespace nexora::cli
