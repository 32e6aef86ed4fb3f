#include "storage/cache/journal_replay.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/engine_error.h"
#include "platform/os/file_paths.h"
#include "platform/os/posix_io.h"
#include "storage/cache/journal_image.h"

namespace nexora {

namespace {

using namespace journal;

constexpr const char *FileKinds[FileCount] = {"data", "index", "BLOB"};

// A descriptor of one's own, closed when the object goes.
class TDescriptor {
public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) {
      PosixClose(fd_);
    }
  }
  TDescriptor(const TDescriptor &) = delete;
  TDescriptor &operator=(const TDescriptor &) = delete;
  int Get() const { return fd_; }

private:
  int fd_;
};

// Whether a living writer holds the journal: its exclusive system lock refuses a shared one.
bool HeldByWriter(const std::string &name) {
  const TDescriptor probe(PosixOpen(name, O_RDONLY | O_CLOEXEC));
  return probe.Get() >= 0 && PosixFlock(probe.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// A journal file opened for reading, holding the shared system lock a living writer's
// exclusive one refuses; closed when the object goes.
class TJournalReader {
public:
  TJournalReader(TDataEngine &engine, const std::string &name) : file_(engine, name, false) {}
  // False when a living writer holds the journal or it is gone meanwhile; a journal that
  // cannot be opened for another reason raises that error.
  bool Open() {
    try {
      file_.OpenFile();
      return true;
    } catch (const ENEXORAEngineError &error) {
      if (error.ErrorCode() == NEXORA_OSENOENT ||
          (error.ErrorCode() == NEXORA_OSEACCES && HeldByWriter(file_.Name()))) {
        return false;
      }
      throw;
    }
  }
  std::int64_t Size() { return file_.GetFileSize(); }
  // Exactly length bytes at offset, or false when the file ends before.
  bool Read(std::int64_t offset, std::uint8_t *bytes, std::size_t length) {
    TEngineFileIO io(file_);
    file_.Seek(0, offset);
    return file_.ReadBuffer(bytes, static_cast<std::int32_t>(length), true) == static_cast<std::int32_t>(length);
  }
  // Deletes the journal; with flushDirectory the deletion is flushed to disk too.
  void Delete(bool flushDirectory) {
    file_.CloseFile();
    try {
      file_.DeleteFile();
    } catch (const ENEXORAEngineError &error) {
      // Another session of this process settling the same journal holds it open and
      // deletes it when done; or it did so already.
      if (error.ErrorCode() != NEXORA_OSEACCES && error.ErrorCode() != NEXORA_OSENOENT) {
        throw;
      }
    }
    if (flushDirectory && PosixSyncDirectory(DirectoryOf(file_.Name())) != 0) {
      file_.RaiseError(NEXORA_WRITEERR);
    }
  }

private:
  TEngineFile file_;
};

// Whether something of that name exists, and whether it is a regular file.
enum class TPresence : std::uint8_t { Absent, File, Other };

TPresence PresenceOf(const std::string &name) {
  struct stat status {};
  if (PosixStat(name, status) != 0) {
    return TPresence::Absent;
  }
  return S_ISREG(status.st_mode) ? TPresence::File : TPresence::Other;
}

// The journal's header, or the first thing wrong with the journal.
struct TValidation {
  std::optional<THeader> Header;
  std::string Problem;
};

// Checks every part of the journal up to its sealed length, where the entries must end
// exactly, and calls apply(head, savedBytes) for each entry that held, in order, reading
// one at a time.
template <typename Apply>
TValidation WalkJournal(TJournalReader &journal, std::vector<std::uint8_t> &scratch, Apply apply) {
  const auto fail = [](std::string problem) { return TValidation{std::nullopt, std::move(problem)}; };
  const std::int64_t size = journal.Size();
  std::array<std::uint8_t, HeaderSize> headerBytes{};
  if (size < static_cast<std::int64_t>(HeaderSize) || !journal.Read(0, headerBytes.data(), HeaderSize)) {
    return fail("shorter than its header: " + std::to_string(size) + " bytes");
  }
  const std::optional<THeader> header = ParseHeader(headerBytes.data());
  if (!header) {
    return fail("its header does not hold: signature, version or digest");
  }
  for (std::size_t code = 0; code < FileCount; ++code) {
    if (header->OldSizes[code] < NoFile) {
      return fail("old size of the " + std::string(FileKinds[code]) + " file out of range");
    }
  }
  const std::int64_t sealed = header->SealedLength;
  if (sealed < static_cast<std::int64_t>(HeaderSize) || sealed > size) {
    return fail("sealed length " + std::to_string(sealed) + " outside the journal's " + std::to_string(size) +
                " bytes");
  }
  TMD5 sealedDigest = StartSealedDigest(header->Salt);
  std::int64_t at = static_cast<std::int64_t>(HeaderSize);
  while (at < sealed) {
    const std::string where = "entry at byte " + std::to_string(at);
    scratch.resize(EntryHeaderSize);
    if (sealed - at < static_cast<std::int64_t>(EntryHeaderSize) ||
        !journal.Read(at, scratch.data(), EntryHeaderSize)) {
      return fail(where + " runs past the sealed length");
    }
    if (const std::string problem = EntryHeadProblem(scratch.data(), *header); !problem.empty()) {
      return fail(where + ": " + problem);
    }
    const TEntryHead head = LoadEntryHead(scratch.data());
    const std::size_t entrySize = EntrySize(head.Length);
    if (sealed - at < static_cast<std::int64_t>(entrySize)) {
      return fail(where + " runs past the sealed length");
    }
    scratch.resize(entrySize);
    if (!journal.Read(at + static_cast<std::int64_t>(EntryHeaderSize), scratch.data() + EntryHeaderSize,
                      entrySize - EntryHeaderSize)) {
      return fail(where + " runs past the journal's end");
    }
    TDigest stored{};
    std::memcpy(stored.data(), scratch.data() + EntryHeaderSize + head.Length, DigestSize);
    if (!SameDigest(EntryDigest(header->Salt, scratch.data(), EntryHeaderSize + head.Length), stored)) {
      return fail(where + " does not match its digest");
    }
    sealedDigest.Add(scratch.data(), entrySize);
    apply(head, scratch.data() + EntryHeaderSize);
    at += static_cast<std::int64_t>(entrySize);
  }
  if (!SameDigest(sealedDigest.Finish(), header->SealedDigest)) {
    return fail("its entries do not match the sealed digest");
  }
  return {header, {}};
}

TValidation ValidateJournal(TJournalReader &journal, std::vector<std::uint8_t> &scratch) {
  return WalkJournal(journal, scratch, [](const TEntryHead &, const std::uint8_t *) {});
}

void WriteAt(TEngineFile &file, std::int64_t offset, const std::uint8_t *bytes, std::size_t length) {
  TEngineFileIO io(file);
  file.Seek(0, offset);
  file.WriteBuffer(bytes, static_cast<std::int32_t>(length));
}

void Truncate(TEngineFile &file, std::int64_t size) {
  TEngineFileIO io(file);
  file.Seek(0, size);
  file.WriteBuffer(nullptr, 0);
}

// Deletes the unsealed journal of that journal name unless a living writer holds it.
TJournalFound DropUnsealed(TDataEngine &engine, const std::string &name) {
  const std::string unsealed = UnsealedJournalName(name);
  if (PresenceOf(unsealed) != TPresence::File) {
    return TJournalFound::Nothing;
  }
  TJournalReader journal(engine, unsealed);
  if (!journal.Open()) {
    return PresenceOf(unsealed) == TPresence::Absent ? TJournalFound::Nothing : TJournalFound::HeldByWriter;
  }
  journal.Delete(false);
  return TJournalFound::Unsealed;
}

} // namespace

std::string UnsealedJournalName(const std::string &name) {
  const std::string_view stem = std::string_view(name).substr(0, name.size() - Extension.size());
  return std::string(stem) + std::string(UnsealedExtension);
}

TJournalSettlement SettleJournal(TDataEngine &engine, const std::string &name, const TJournalledFiles &files) {
  const TJournalFound unsealed = DropUnsealed(engine, name);
  const TPresence presence = PresenceOf(name);
  if (presence == TPresence::Absent) {
    return {.Found = unsealed, .Name = UnsealedJournalName(name)};
  }
  if (presence == TPresence::Other) {
    return {.Found = TJournalFound::Damaged, .Name = name, .Problem = "not a regular file"};
  }
  TJournalReader journal(engine, name);
  if (!journal.Open()) {
    return {.Found = PresenceOf(name) == TPresence::Absent ? TJournalFound::Nothing : TJournalFound::HeldByWriter,
            .Name = name};
  }
  std::vector<std::uint8_t> scratch;
  TValidation validation = ValidateJournal(journal, scratch);
  if (validation.Header) {
    for (std::size_t code = 0; code < FileCount; ++code) {
      if (validation.Header->OldSizes[code] != NoFile && !files[code]->IsOpen()) {
        validation = {std::nullopt,
                      "it saves bytes of the " + std::string(FileKinds[code]) + " file, which the table lacks"};
        break;
      }
    }
  }
  if (!validation.Header) {
    return {.Found = TJournalFound::Damaged, .Name = name, .Problem = validation.Problem};
  }
  // Validated whole: now played back, reading each entry once more. Should the journal
  // read differently now, the playback is left unfinished and the journal kept.
  const TValidation replayed = WalkJournal(journal, scratch, [&](const TEntryHead &head, const std::uint8_t *saved) {
    WriteAt(*files[head.FileCode], head.Offset, saved, head.Length);
  });
  if (!replayed.Header) {
    return {.Found = TJournalFound::Damaged, .Name = name, .Problem = replayed.Problem};
  }
  for (std::size_t code = 0; code < FileCount; ++code) {
    const std::int64_t oldSize = validation.Header->OldSizes[code];
    if (oldSize == NoFile) {
      continue;
    }
    if (files[code]->GetFileSize() != oldSize) {
      Truncate(*files[code], oldSize);
    }
    files[code]->FlushFile();
  }
  journal.Delete(true);
  return {.Found = TJournalFound::Whole, .Name = name};
}

TJournalSettlement DiscardJournal(TDataEngine &engine, const std::string &name) {
  const TJournalFound unsealed = DropUnsealed(engine, name);
  if (unsealed == TJournalFound::HeldByWriter) {
    return {.Found = unsealed, .Name = UnsealedJournalName(name)};
  }
  const TPresence presence = PresenceOf(name);
  if (presence == TPresence::Absent) {
    return {.Found = unsealed, .Name = UnsealedJournalName(name)};
  }
  if (presence == TPresence::Other) {
    // Not a file a writer left: whatever it is, the user removes it.
    TEngineFile(engine, name, false).RaiseError(NEXORA_OSEACCES);
  }
  TJournalReader journal(engine, name);
  if (!journal.Open()) {
    return {.Found = PresenceOf(name) == TPresence::Absent ? TJournalFound::Nothing : TJournalFound::HeldByWriter,
            .Name = name};
  }
  std::vector<std::uint8_t> scratch;
  const TValidation validation = ValidateJournal(journal, scratch);
  journal.Delete(true);
  return {.Found = validation.Header ? TJournalFound::Whole : TJournalFound::Damaged,
          .Name = name,
          .Problem = validation.Problem};
}

void RaiseDamagedJournal(TDataEngine &engine, TErrorNames names, const TJournalSettlement &settlement) {
  names.Detail = settlement.Name + ": " + settlement.Problem;
  engine.RaiseError(NEXORA_JOURNALCORRUPT, names);
}

} // namespace nexora
