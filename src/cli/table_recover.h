#pragma once

#include <ostream>

#include "cli/tool_table.h"

namespace nexora::cli {

// What `nexora-table recover` does with the table's journal.
struct TRecoverOptions {
  // Deletes the journal, whole or damaged, instead of playing it back.
  bool DiscardJournal = false;
};

// The recover command: with the table used by nobody else (its files opened exclusively),
// plays back a journal a dead writer left, or with DiscardJournal deletes it unplayed, and
// prints one line to out saying what was found and done; exit status 0. A journal a living
// writer holds is left alone, said so on err, exit status 1. Raises the engine's errors:
// 8966 for a damaged journal when not discarding (the journal is kept), 11013 when the
// table is in use. One thread.
int RecoverTable(const TTableAccess &access, TRecoverOptions options, std::ostream &out, std::ostream &err);

} // namespace nexora::cli
