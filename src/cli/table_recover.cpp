/*
 * Runs the recover command by asking the table directory to settle any journal left beside the
 * table, either replaying it or, when asked, discarding it. The settlement is turned into one line
 * of text. The line goes to out with status 0, or to err with the tool's prefix and status 1 when
 * a living writer holds the journal.
 */
#include "cli/table_recover.h"

namespace nexora::cli {

namespace {

// Picks the line from settlement.Found. For a whole journal, `discarded` tells a replay from a
// discard, since the directory was told which one to do. HeldByWriter breaks out of the switch to
// the final return, and so does any value the switch does not name.
std::string Report(const TJournalSettlement &settlement, bool discarded) {
  switch (settlement.Found) {
  case TJournalFound::Nothing:
    return "no journal: the table is in its ordinary state";
  case TJournalFound::Unsealed:
    return "unsealed journal " + settlement.Name + " dropped: its writer died before changing the table";
  case TJournalFound::Whole:
    if (!discarded) {
      return "journal " + settlement.Name + " replayed: the table is as before the interrupted write-out";
    }
    return "whole journal " + settlement.Name +
           " discarded without replay: the table may hold a half-applied change; run nexora-table verify";
  case TJournalFound::Damaged:
    return "damaged journal " + settlement.Name + " (" + settlement.Problem +
           ") discarded: the table may hold a half-applied change; run nexora-table verify";
  case TJournalFound::HeldByWriter:
    break;
  }
  return "journal " + settlement.Name + " is held by a living writer, whose write-out is in progress: nothing done";
}

} // namespace

int RecoverTable(const TTableAccess &access, TRecoverOptions options, std::ostream &out, std::ostream &err) {
  TToolTable table(access);
  const TJournalSettlement settlement = table.Directory().RecoverTable(
      table.TableName(), options.DiscardJournal ? TJournalRecovery::Discard : TJournalRecovery::Replay);
  // A held journal is the only outcome reported as a failure: its line goes to err with the
  // "nexora-table: " prefix and the command returns 1.
  const bool held = settlement.Found == TJournalFound::HeldByWriter;
  (held ? err : out) << (held ? "nexora-table: " : "") << Report(settlement, options.DiscardJournal) << "\n";
  return held ? 1 : 0;
}

} // namespace nexora::cli
