/*
 * Models a directory's files as durable state plus pending operations. Each file keeps its durable
 * bytes and its unsynced writes and truncations in call order; names_ is the current view of the
 * directory, durableNames_ the view at its last sync, and unsyncedEntries_ the creations, renames
 * and unlinks since then. SyncFile folds a file's pending changes into its durable bytes and
 * SyncDirectory adopts the current names. AfterPowerLoss replays the fate's share of the pending
 * changes onto the durable state. File ids index files_ and are never reused, so a file whose name
 * was unlinked keeps its data for any earlier name that survives.
 */
#include "platform/os/power_loss_model.h"

#include <algorithm>
#include <random>

namespace nexora {
namespace {

// Puts length bytes at offset into image, growing it with zeros as needed.
void WriteInto(TFileImage &image, std::int64_t offset, const std::uint8_t *bytes, std::size_t length) {
  const auto at = static_cast<std::size_t>(offset);
  if (image.size() < at + length) {
    // For example, writing 3 bytes at offset 6 into a 4-byte image grows it to 9 bytes, with bytes
    // 4 and 5 zero.
    image.resize(at + length, 0);
  }
  std::copy(bytes, bytes + length, image.begin() + static_cast<std::ptrdiff_t>(at));
}

// What reaches the disk of one unsynced operation.
enum class TSurvival { Kept, Dropped, Torn };

} // namespace

TDurabilityModel::TFileId TDurabilityModel::AddDurableFile(const std::string &name, TFileImage bytes) {
  // The name is bound in both views and no entry change is recorded, so it survives every fate.
  files_.push_back({std::move(bytes), {}});
  const TFileId id = files_.size() - 1;
  durableNames_[name] = id;
  names_[name] = id;
  return id;
}

TDurabilityModel::TFileId TDurabilityModel::Create(const std::string &name, TFileImage bytes) {
  // The bytes become the file's durable data at once; only the name binding is pending, as an
  // entry change with an empty From.
  files_.push_back({std::move(bytes), {}});
  const TFileId id = files_.size() - 1;
  names_[name] = id;
  unsyncedEntries_.push_back({{}, name, id});
  return id;
}

std::optional<TDurabilityModel::TFileId> TDurabilityModel::Find(const std::string &name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? std::nullopt : std::optional(found->second);
}

void TDurabilityModel::Write(TFileId file, std::int64_t offset, const std::uint8_t *bytes, std::size_t length) {
  // The bytes are copied, so the caller's buffer may be reused.
  files_[file].Unsynced.push_back({offset, TFileImage(bytes, bytes + length), false});
}

void TDurabilityModel::Truncate(TFileId file, std::int64_t length) {
  // A truncation is stored with Offset holding the new length and no bytes.
  files_[file].Unsynced.push_back({length, {}, true});
}

void TDurabilityModel::SyncFile(TFileId file) {
  TFile &synced = files_[file];
  // Order matters: a truncation cuts off an earlier write, and a later write grows the file again.
  for (const TDataChange &change : synced.Unsynced) {
    if (change.Truncation) {
      synced.Durable.resize(static_cast<std::size_t>(change.Offset), 0);
    } else {
      WriteInto(synced.Durable, change.Offset, change.Bytes.data(), change.Bytes.size());
    }
  }
  synced.Unsynced.clear();
}

void TDurabilityModel::Rename(const std::string &from, const std::string &to) {
  const auto found = names_.find(from);
  // Renaming an unknown name records nothing; an existing destination is simply rebound to the
  // moved file.
  if (found == names_.end()) {
    return;
  }
  const TEntryChange change{from, to, found->second};
  Apply(names_, change);
  unsyncedEntries_.push_back(change);
}

void TDurabilityModel::Unlink(const std::string &name) {
  const auto found = names_.find(name);
  if (found == names_.end()) {
    return;
  }
  // An empty To marks the change as an unlink.
  const TEntryChange change{name, {}, found->second};
  Apply(names_, change);
  unsyncedEntries_.push_back(change);
}

void TDurabilityModel::SyncDirectory() {
  durableNames_ = names_;
  unsyncedEntries_.clear();
}

void TDurabilityModel::Apply(std::map<std::string, TFileId> &names, const TEntryChange &change) {
  // An empty From marks a creation, which only binds the new name.
  if (!change.From.empty()) {
    names.erase(change.From);
  }
  if (!change.To.empty()) {
    names[change.To] = change.File;
  }
}

std::map<std::string, TFileImage> TDurabilityModel::AfterPowerLoss(TPowerLossFate fate, std::uint32_t seed) const {
  // One generator seeded once, drawn in a fixed order (each file's changes, their sectors, then
  // the entry count), so the same model, fate and seed give the same result.
  std::mt19937 random(seed);
  const auto survival = [&] {
    switch (fate) {
    case TPowerLossFate::DropUnsynced:
      return TSurvival::Dropped;
    case TPowerLossFate::KeepUnsynced:
      return TSurvival::Kept;
    case TPowerLossFate::Torn:
      break;
    }
    // Kept, Dropped and Torn each come with probability one third, following their order in
    // TSurvival.
    return static_cast<TSurvival>(std::uniform_int_distribution<int>(0, 2)(random));
  };

  std::vector<TFileImage> images;
  images.reserve(files_.size());
  for (const TFile &file : files_) {
    TFileImage image = file.Durable;
    for (const TDataChange &change : file.Unsynced) {
      const TSurvival fateOfChange = survival();
      if (fateOfChange == TSurvival::Dropped) {
        continue;
      }
      // A truncation that is not dropped applies whole, even when Torn is drawn.
      if (change.Truncation) {
        image.resize(static_cast<std::size_t>(change.Offset), 0);
        continue;
      }
      if (fateOfChange == TSurvival::Kept) {
        WriteInto(image, change.Offset, change.Bytes.data(), change.Bytes.size());
        continue;
      }
      // Torn: each piece of the write within one sector is kept or lost on its own.
      std::size_t done = 0;
      while (done < change.Bytes.size()) {
        const auto at = static_cast<std::size_t>(change.Offset) + done;
        // A write starting 10 bytes before a sector boundary with length SectorSize + 20 splits
        // into pieces of 10, SectorSize and 10 bytes.
        const std::size_t piece = std::min(SectorSize - at % SectorSize, change.Bytes.size() - done);
        if (std::bernoulli_distribution(0.5)(random)) {
          WriteInto(image, static_cast<std::int64_t>(at), change.Bytes.data() + done, piece);
        }
        done += piece;
      }
    }
    images.push_back(std::move(image));
  }

  std::size_t keptEntries = 0;
  switch (fate) {
  case TPowerLossFate::DropUnsynced:
    break;
  case TPowerLossFate::KeepUnsynced:
    keptEntries = unsyncedEntries_.size();
    break;
  case TPowerLossFate::Torn:
    // Torn keeps the first k of n entry changes, k drawn uniformly from 0 to n.
    keptEntries = std::uniform_int_distribution<std::size_t>(0, unsyncedEntries_.size())(random);
    break;
  }
  std::map<std::string, TFileId> names = durableNames_;
  // Only a prefix in call order survives, so a later rename never lands without the changes made
  // before it.
  for (std::size_t change = 0; change < keptEntries; ++change) {
    Apply(names, unsyncedEntries_[change]);
  }

  std::map<std::string, TFileImage> result;
  // Files whose names did not survive are absent from the result.
  for (const auto &[name, id] : names) {
    result[name] = images[id];
  }
  return result;
}

} // namespace nexora
