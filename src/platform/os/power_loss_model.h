#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nexora {

// What becomes of the operations not yet made durable when the machine stops.
enum class TPowerLossFate : std::uint8_t {
  // None of them reached the disk.
  DropUnsynced,
  // All of them did.
  KeepUnsynced,
  // A random choice from a seed: each write kept whole, dropped, or torn (each of its
  // sectors kept or lost on its own); each truncation kept or dropped; the directory
  // changes kept up to a random one and dropped from there on.
  Torn,
};

// The unit a disk writes atomically: a torn write keeps or loses whole sectors, counted
// from the start of the file.
inline constexpr std::size_t SectorSize = 512;

using TFileImage = std::vector<std::uint8_t>;

// The files of one directory as the disk holds them, beside what the process has done to
// them since. The model's assumptions, those of the disks and file systems the engine is
// meant for:
//   - a sector write is atomic; writes of several sectors may be torn between sectors;
//   - fsync of a file makes every earlier write and truncation of that file durable, and
//     nothing of any other file;
//   - a directory entry (a creation, rename or deletion) is durable only once the
//     directory is synced; the changes of a directory reach the disk in their order, so
//     what survives of them is a prefix.
// Names are the files' names within the directory. Owns copies of every byte written
// since the last sync of each file, so its memory grows with the unsynced writes. Not
// thread-safe: its owner serialises the calls. Raises nothing but std::bad_alloc.
class TDurabilityModel {
public:
  using TFileId = std::size_t;

  // A file that exists, durable with its name and bytes, when the model begins.
  TFileId AddDurableFile(const std::string &name, TFileImage bytes);
  // A new file appears under name (replacing what was there), holding bytes already
  // durable (none for a file created empty); its directory entry is not yet durable.
  TFileId Create(const std::string &name, TFileImage bytes = {});
  std::optional<TFileId> Find(const std::string &name) const;

  void Write(TFileId file, std::int64_t offset, const std::uint8_t *bytes, std::size_t length);
  void Truncate(TFileId file, std::int64_t length);
  // fsync of the file: its writes and truncations so far are durable.
  void SyncFile(TFileId file);

  // Moves from's entry to to, replacing what was there; unknown names are not modelled.
  void Rename(const std::string &from, const std::string &to);
  void Unlink(const std::string &name);
  // fsync of the directory: its entry changes so far are durable.
  void SyncDirectory();

  // The directory's files, by name, as the disk holds them after the machine stopped now
  // with that fate for the unsynced operations.
  std::map<std::string, TFileImage> AfterPowerLoss(TPowerLossFate fate, std::uint32_t seed) const;

private:
  // A write (Bytes) or, with Bytes empty, a truncation to Offset.
  struct TDataChange {
    std::int64_t Offset = 0;
    TFileImage Bytes;
    bool Truncation = false;
  };
  struct TFile {
    TFileImage Durable;
    std::vector<TDataChange> Unsynced;
  };
  // A rename (From to To), a creation (From empty) or a deletion (To empty) of File.
  struct TEntryChange {
    std::string From;
    std::string To;
    TFileId File = 0;
  };

  static void Apply(std::map<std::string, TFileId> &names, const TEntryChange &change);

  std::vector<TFile> files_;
  std::map<std::string, TFileId> durableNames_;
  std::map<std::string, TFileId> names_;
  std::vector<TEntryChange> unsyncedEntries_;
};

} // namespace nexora
