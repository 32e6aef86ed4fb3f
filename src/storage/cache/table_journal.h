#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/cache/journal_format.h"
#include "storage/file/engine_file.h"

namespace nexora {

// How far the journal is made durable before the table's files are written.
enum class TJournalSync : std::uint8_t {
  // Written through to the system: survives the death of the process.
  ToSystem,
  // Also flushed to disk (with the directory entry): survives the machine's.
  ToDisk,
};

// The files a journal covers, in the order of their file codes (journal_format.h); a
// table without a BLOB file leaves the last one closed.
using TJournalledFiles = std::array<TEngineFile *, journal::FileCount>;

// The writer's side of a table's journal (format in journal_format.h). A write-out saves
// each range before it writes it (Save, then MakeDurable), writes the table's files and
// then drops the journal (Finish); on failure RollBack puts the saved bytes back. The
// journal file is created at the first save that reaches it (a new file, never one that
// exists) and held with an exclusive system lock while it exists, so that no other
// process mistakes it for the remains of a dead writer. It is reached through the system
// calls directly: it is this writer's alone, and creating it anew costs no truncation
// (which some file systems answer by flushing the file when it closes).
//
// Owns the journal's descriptor (closed, not deleted, when destroyed: the journal then
// stays for the next opener); requires the covered files to outlive it. Used by the
// thread of the table's session. Raises, with the table's names, 9217 and 9218 for failed
// transfers (the table's files' or the journal's) and the mapped system error when the
// journal cannot be created.
class TTableJournal {
public:
  TTableJournal(TDataEngine &engine, TJournalledFiles files);
  ~TTableJournal();
  TTableJournal(const TTableJournal &) = delete;
  TTableJournal &operator=(const TTableJournal &) = delete;

  // Names the journal file; an empty name keeps no journal (every operation below does
  // nothing). Requires no write-out in progress.
  void SetName(const std::string &name);
  bool Kept() const { return !name_.empty(); }
  // Whether a write-out has saved bytes that its Finish or RollBack has not yet settled.
  bool Started() const { return started_; }

  // Reads and queues the bytes [offset, offset + length) of file that no earlier save of
  // this write-out holds; bytes beyond the file's size at the first save need none (the
  // file is cut back instead). Queued entries beyond a few MiB go to the journal file
  // at once, so that a large save holds little memory.
  void Save(const TEngineFile &file, std::int64_t offset, std::int64_t length);
  // The same for everything from offset to the end of the file, before it is cut there.
  void SaveFrom(const TEngineFile &file, std::int64_t offset);
  // Writes the queued entries to the journal, creating it first when needed, and flushes
  // them to disk with ToDisk; once a write-out asked for ToDisk, all its later entries are
  // flushed too. Nothing queued: nothing done.
  void MakeDurable(TJournalSync sync);
  // The write-out is complete: with ToDisk every file it wrote is flushed to disk and the
  // journal emptied on disk before it is deleted, so it cannot come back.
  void Finish(TJournalSync sync);
  // The write-out failed: puts the saved bytes back, cuts the files back and drops the
  // journal. When that fails too, the journal stays for the next opener and this raises.
  void RollBack();

private:
  std::size_t CodeOf(const TEngineFile &file) const;
  void Begin();
  void QueueEntry(std::size_t code, std::int64_t offset, std::int64_t length);
  // Appends the queued entries to the journal file, creating it first when needed.
  void WriteQueued();
  void Reset();
  void CloseJournal();
  [[noreturn]] void Raise(TErrorCode code) const;

  TDataEngine &engine_;
  TJournalledFiles files_;
  std::string name_;
  int journalFd_ = -1;
  bool started_ = false;
  TJournalSync sync_ = TJournalSync::ToSystem;
  std::uint64_t salt_ = 0;
  std::array<std::int64_t, journal::FileCount> oldSizes_{};
  // Per file, the ranges saved in this write-out: start -> end (exclusive), disjoint.
  std::array<std::map<std::int64_t, std::int64_t>, journal::FileCount> saved_;
  std::array<bool, journal::FileCount> written_{};
  // Entries read and digested but not yet in the journal file.
  std::vector<std::uint8_t> queued_;
  std::int64_t journalEnd_ = 0;
  // Written to the journal file since the last MakeDurable: entries, the file's creation.
  bool unsyncedEntries_ = false;
  bool unsyncedCreation_ = false;
  std::vector<std::uint8_t> scratch_;
};

// Whether a journal of exactly that name exists. Journals are always named exactly, so
// unlike table files no entry differing in case is looked for: a single check of the name.
bool JournalExists(const std::string &name);

// The reader's side: when the journal at name exists and no living writer holds it, puts
// its saved bytes back into the files, cuts them to their old sizes, flushes them to disk
// and deletes the journal; a journal without a valid header is deleted only. Returns
// whether a journal was found and settled. Requires the files open for writing and a
// lock that keeps every other writer of the table out. Raises the files' transfer errors.
bool ReplayJournal(TDataEngine &engine, const std::string &name, const TJournalledFiles &files);

} // namespace nexora
