/*
 * Reads every physical record once, marks each live one in the pass with its record ID, and checks
 * it. It then checks the deleted records' free chain and the header's counts. A deleted record
 * contributes only its chain word, stored in chainWords under its number and followed by
 * VerifyFreeChain after the read loop. highestAutoInc starts at the header's last auto-increment
 * value and only rises. So the header check reports only a record holding a larger value than the
 * header.
 */
#include "verify/verify_records.h"

#include <algorithm>
#include <unordered_map>

#include "engine/engine_error.h"
#include "platform/os/unicode_text.h"
#include "storage/record/field_catalogue.h"

namespace nexora {

namespace {

// The live record's own checks: record ID, hash, required fields; its auto-increment values
// raise highestAutoInc.
void VerifyLiveRecord(TVerifyPass &pass, std::int32_t n, const TRecordView &record, std::int32_t &highestAutoInc) {
  const TDataFile &data = pass.Table().DataFile();
  const auto report = [&](std::string text, std::string field = {}) {
    TVerifyProblem problem = pass.AboutRecord(TVerifyCheck::Records, n);
    problem.Text = std::move(text);
    problem.Field = std::move(field);
    pass.Add(std::move(problem));
  };
  // Record IDs range from 1 to the header's last record ID. For example, with a last ID of 50, a
  // record holding 0 or 51 is reported.
  if (record.RecordID() < 1 || record.RecordID() > data.GetLastRecordID()) {
    report("Invalid logical record ID for " + pass.RecordText(n));
  }
  // The hash is recomputed from the whole image and the field definitions, then compared with the
  // hash stored in the record.
  if (ComputeRecordHash(data.FieldDefs(), record.Image()) != record.RecordHash()) {
    report("Invalid record hash for " + pass.RecordText(n));
  }
  for (const TFieldDef &field : data.FieldDefs()) {
    const TFieldValue value = record.Value(field);
    if (field.Required() && IsNull(value)) {
      const std::string name = Windows1252ToUtf8(field.Name());
      report("Required field " + name + " blank for " + pass.RecordText(n), name);
    }
    if (FieldKindOf(field).Kind == TFieldKind::AutoInc && !IsNull(value)) {
      // The auto-increment value is read as 64 bits and narrowed to 32 bits before the comparison.
      highestAutoInc = std::max(highestAutoInc, static_cast<std::int32_t>(std::get<std::int64_t>(value)));
    }
  }
}

// The free chain from the header's head: every link a deleted record, no record twice,
// and every deleted record on it. chainWords holds each deleted record's next link.
void VerifyFreeChain(TVerifyPass &pass, const std::vector<std::int32_t> &chainWords) {
  const std::int32_t records = pass.RecordsInFile();
  const auto report = [&](std::string text, std::int32_t n) {
    TVerifyProblem problem = pass.AboutRecord(TVerifyCheck::FreeRecordChain, n);
    problem.Text = std::move(text);
    pass.Add(std::move(problem));
  };
  std::vector<bool> chained(static_cast<std::size_t>(records) + 1, false);
  std::int32_t previous = 0;
  // previous trails n so that a bad link is blamed on the record holding it. A bad head is
  // reported with previous 0.
  for (std::int32_t n = pass.Table().DataFile().GetFreeRecordHead(); n != 0; previous = n, n = chainWords[n]) {
    if (n < 1 || n > records) {
      report("Invalid next free record pointer in physical record # " + std::to_string(previous), previous);
      break;
    }
    // A record reached a second time means the chain loops, and the walk ends there.
    if (chained[n]) {
      report("Recursive free record pointer for physical record # " + std::to_string(n), n);
      break;
    }
    chained[n] = true;
    if (pass.Live(n)) {
      report("Free record chain holds live " + pass.RecordText(n), n);
      break;
    }
  }
  // Each deleted record the walk didn't reach is reported. After an early stop, this includes the
  // records past the break.
  for (std::int32_t n = 1; n <= records; ++n) {
    if (!pass.Live(n) && !chained[n]) {
      report("Deleted physical record # " + std::to_string(n) + " not in the free record chain", n);
    }
  }
}

void VerifyHeaderCounts(TVerifyPass &pass, std::int32_t highestAutoInc) {
  const TDataFile &data = pass.Table().DataFile();
  const auto report = [&](std::string text) {
    pass.Add(TVerifyProblem{.Check = TVerifyCheck::HeaderCounts, .Text = std::move(text)});
  };
  if (pass.LiveCount() != data.GetRecordCount()) {
    report("Record count in the table header is " + std::to_string(data.GetRecordCount()) + ", but the table holds " +
           std::to_string(pass.LiveCount()) + " records");
  }
  if (highestAutoInc != data.GetLastAutoInc()) {
    report("Last auto-increment value in the table header is " + std::to_string(data.GetLastAutoInc()) +
           ", but a record holds " + std::to_string(highestAutoInc));
  }
}

} // namespace

bool VerifyRecords(TVerifyPass &pass) {
  TDataFile &data = pass.Table().DataFile();
  // The physical records are numbered 1 to the next record number minus one.
  const std::int32_t records = data.GetNextRecordNumber() - 1;
  pass.StartRecords(records);
  std::vector<std::int32_t> chainWords(static_cast<std::size_t>(records) + 1, 0);
  std::unordered_map<std::int32_t, std::int32_t> firstWithID;
  std::int32_t highestAutoInc = data.GetLastAutoInc();
  try {
    for (std::int32_t n = 1; n <= records; ++n) {
      const std::vector<std::uint8_t> image = ReadRecordImage(data, n);
      const TRecordView record = ViewOf(data, image);
      if (record.Deleted()) {
        chainWords[n] = record.ChainWord();
        continue;
      }
      pass.SetLive(n, record.RecordID());
      // firstWithID keeps the first record holding each ID. Later records with that ID are
      // reported; the first one is not.
      if (!firstWithID.emplace(record.RecordID(), n).second) {
        TVerifyProblem problem = pass.AboutRecord(TVerifyCheck::Records, n);
        problem.Text = "Duplicate logical record ID for " + pass.RecordText(n);
        pass.Add(std::move(problem));
      }
      VerifyLiveRecord(pass, n, record, highestAutoInc);
    }
  } catch (const ENEXORAEngineError &error) {
    pass.Add(TVerifyProblem{.Check = TVerifyCheck::Records,
                            .Text = std::string("Reading the records failed: ") + error.what(),
                            .ErrorCode = error.ErrorCode()});
    // Returns before the chain and header checks, because the live table is only partly filled.
    return false;
  }
  VerifyFreeChain(pass, chainWords);
  VerifyHeaderCounts(pass, highestAutoInc);
  return true;
}

} // namespace nexora
