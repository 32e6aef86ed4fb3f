#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "storage/cache/journal_format.h"
#include "storage/cache/journal_replay.h"
#include "storage/file/engine_file.h"

namespace nexora {

// How far the journal is made durable before the table's files are written.
enum class TJournalSync : std::uint8_t {
  // Written through to the system: survives the death of the process.
  ToSystem,
  // Also flushed to disk (with the directory entry): survives the machine's.
  ToDisk,
};

// The writer's side of a table's journal (format in journal_format.h). A write-out saves
// each range before it writes it (Save, then MakeDurable), writes the table's files and
// then drops the journal (Finish); on failure RollBack puts the saved bytes back. The
// journal file is created at the first save that reaches it, under the unsealed name (a
// new file, never one that exists), and held with an exclusive system lock while it exists,
// so that no other process mistakes it for the remains of a dead writer. The first
// MakeDurable seals it and renames it to the journal's name (the lock goes with the file);
// every later one appends past the sealed end and then advances the seal. Every byte the
// header seals is thus whole before any write it protects begins. The journal is reached
// through the system calls directly: it is this writer's alone, and creating it anew costs
// no truncation (which some file systems answer by flushing the file when it closes).
//
// Owns the journal's descriptor (closed, not deleted, when destroyed: the journal then
// stays for the next opener); requires the covered files to outlive it. Used by the
// thread of the table's session. Raises, with the table's names, 9217 and 9218 for failed
// transfers (the table's files' or the journal's), the mapped system error when the
// journal cannot be created, renamed or deleted, and 8966 when RollBack finds its own
// journal damaged.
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
  // Writes the queued entries to the journal, creating it first when needed, and seals
  // them: with ToDisk the entries are on disk before the seal that names them, the seal
  // before this returns, and the first seal's rename with its directory. Once a write-out
  // asked for ToDisk, all its later seals are flushed too. Nothing new: nothing done.
  void MakeDurable(TJournalSync sync);
  // The write-out is complete: the journal is deleted. With ToDisk every file it wrote is
  // flushed to disk first and the deletion after, so the journal cannot come back.
  void Finish(TJournalSync sync);
  // The write-out failed: puts the saved bytes back, cuts the files back and drops the
  // journal (an unsealed one protects no write: it is deleted only). When that fails too,
  // the journal stays for the next opener and this raises.
  void RollBack();

private:
  std::size_t CodeOf(const TEngineFile &file) const;
  void Begin();
  void QueueEntry(std::size_t code, std::int64_t offset, std::int64_t length);
  // Appends the queued entries to the journal file past its end, creating it first (under
  // the unsealed name) when needed.
  void WriteQueued();
  // Rewrites the header to seal everything written so far; the first seal renames the
  // journal to its name.
  void Seal();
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
  // The journal file's end, and how much of it the header seals (0: not yet sealed, the
  // file still has its unsealed name).
  std::int64_t journalEnd_ = 0;
  std::int64_t sealedEnd_ = 0;
  // Digest of the salt and every entry written to the journal file.
  TMD5 entriesDigest_;
};

// Whether a journal of exactly that name exists. Journals are always named exactly, so
// unlike table files no entry differing in case is looked for: a single check of the name.
bool JournalExists(const std::string &name);

} // namespace nexora
