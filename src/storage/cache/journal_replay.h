#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/error_context.h"
#include "storage/cache/journal_format.h"
#include "storage/file/engine_file.h"

namespace nexora {

// The files a journal covers, in the order of their file codes (journal_format.h); a
// table without a BLOB file leaves the last one closed.
using TJournalledFiles = std::array<TEngineFile *, journal::FileCount>;

// What a look at a table's journal found, and what became of it.
enum class TJournalFound : std::uint8_t {
  // No journal: the table is in its ordinary state.
  Nothing,
  // A living writer holds it: its write-out is in progress; left alone.
  HeldByWriter,
  // Only the unsealed journal of a writer that died before sealing it: no write of the
  // table had begun. Deleted.
  Unsealed,
  // A whole journal: played back or, when discarded, deleted without playback.
  Whole,
  // A journal that does not validate: kept when settling, deleted when discarded.
  Damaged,
};

struct TJournalSettlement {
  TJournalFound Found = TJournalFound::Nothing;
  // The journal file looked at.
  std::string Name{};
  // For a damaged journal: the first thing found wrong in it.
  std::string Problem{};
};

// The name a journal has while its first batch is written, before it is sealed.
std::string UnsealedJournalName(const std::string &name);

// The reader's side of the journal at name (format in journal_format.h). Drops an
// unsealed journal no living writer holds. A sealed one that validates in every part is
// played back whole: its saved bytes go back, each file is cut to its old size and
// flushed to disk, then the journal is deleted and its directory flushed. A damaged one is
// left as it is and nothing is written: Found is Damaged and the caller refuses the table
// (RaiseDamagedJournal). A journal held by a living writer is left alone.
//
// Requires the files open for writing and a lock that keeps every other writer of the
// table out. Reads at most one entry into memory at a time. Raises the files' transfer
// errors (9217, 9218), 9218 naming the journal when its directory cannot be flushed, and
// the mapped system error naming the journal when one no living writer holds cannot be
// opened (it is kept).
TJournalSettlement SettleJournal(TDataEngine &engine, const std::string &name, const TJournalledFiles &files);

// Deletes the journal at name, whole or damaged, and an unsealed one, without playing it
// back, unless a living writer holds it (Found is HeldByWriter then and nothing is
// deleted). Requires the table used by nobody else. Raises the mapped system error when
// a journal cannot be deleted.
TJournalSettlement DiscardJournal(TDataEngine &engine, const std::string &name);

// Raises 8966 (NEXORA_JOURNALCORRUPT) for a damaged journal, with the table's names and
// the journal's name and problem as detail.
[[noreturn]] void RaiseDamagedJournal(TDataEngine &engine, TErrorNames names, const TJournalSettlement &settlement);

} // namespace nexora
