/*
 * Computes what BLOB values cost in blocks at the table's block size and at a ladder of other
 * block sizes, together with percentiles of their sizes. TBlobStorageCounter takes each value's
 * expanded and stored size. It passes the expanded size to TSizePercentiles and adds, for every
 * what-if block size, the blocks the stored size's chain needs. Figures reads the table's own size
 * out of that same block array, and WhatIf turns each entry into a row. TableWhatIf sums several
 * counters' arrays position by position, then picks a size with SuggestBlockSize.
 */
#include "tool/blob_storage.h"

#include <algorithm>
#include <bit>

namespace nexora {

namespace {

// Doubling from 64 to 65536 gives eleven sizes before the table's own is added.
constexpr std::int32_t SmallestBlock = 64;
constexpr std::int32_t LargestBlock = 65536;

// Guards the division: a field or table without values reports a chain of 0.
double AverageChain(std::int64_t blocks, std::int64_t values) {
  return values == 0 ? 0.0 : static_cast<double>(blocks) / static_cast<double>(values);
}

} // namespace

std::vector<std::int32_t> WhatIfBlockSizes(std::int32_t tableBlockSize) {
  std::vector<std::int32_t> sizes;
  for (std::int32_t size = SmallestBlock; size <= LargestBlock; size *= 2) {
    sizes.push_back(size);
  }
  // The list stays ascending, which Figures' lower_bound needs. For example, 1000 goes between 512
  // and 1024, while 4096 is found and not added twice.
  if (!std::binary_search(sizes.begin(), sizes.end(), tableBlockSize)) {
    sizes.insert(std::upper_bound(sizes.begin(), sizes.end(), tableBlockSize), tableBlockSize);
  }
  return sizes;
}

std::int64_t ChainBlocks(std::int64_t storedBytes, std::int32_t blockSize) {
  const std::int64_t payload = blockSize - BlobBlockHeaderBytes;
  // Ceiling division over the payload left after the header: 100 stored bytes at block size 64
  // give payload 46 and (100 + 45) / 46 = 3 blocks.
  return storedBytes <= 0 ? 0 : (storedBytes + payload - 1) / payload;
}

std::int32_t SuggestBlockSize(const std::vector<TWhatIfRow> &rows, std::int32_t tableBlockSize) {
  // With no rows this also returns the table's size, so rows.front() below is never read on an
  // empty vector. When all blocks are 0, every fileBytes is 0 and every row would tie.
  const bool anyBlock = std::any_of(rows.begin(), rows.end(), [](const TWhatIfRow &row) { return row.blocks > 0; });
  if (!anyBlock) {
    return tableBlockSize;
  }
  std::int64_t smallest = rows.front().fileBytes;
  for (const TWhatIfRow &row : rows) {
    smallest = std::min(smallest, row.fileBytes);
  }
  std::int32_t suggested = 0;
  for (const TWhatIfRow &row : rows) {
    // Within 2 %: fileBytes <= 1.02 * smallest, in integers.
    if (row.fileBytes * 100 <= smallest * 102) {
      suggested = std::max(suggested, row.blockSize);
    }
  }
  return suggested;
}

TSizePercentiles::TSizePercentiles() = default;
TSizePercentiles::~TSizePercentiles() = default;
TSizePercentiles::TSizePercentiles(TSizePercentiles &&) noexcept = default;
TSizePercentiles &TSizePercentiles::operator=(TSizePercentiles &&) noexcept = default;

void TSizePercentiles::Clear() {
  // exact_ keeps its 65536 counters, zeroed. Each octave's buckets are freed, but the outer list
  // keeps its entries.
  std::fill(exact_.begin(), exact_.end(), 0);
  for (std::vector<TBucket> &octave : octaves_) {
    octave.clear();
    octave.shrink_to_fit();
  }
  count_ = 0;
}

void TSizePercentiles::Add(std::int32_t size) {
  // Sizes of 0 or less are dropped, so exact_[0] always stays 0.
  if (size <= 0) {
    return;
  }
  ++count_;
  if (size < ExactSizes) {
    if (exact_.empty()) {
      exact_.assign(ExactSizes, 0);
    }
    ++exact_[static_cast<std::size_t>(size)];
    return;
  }
  if (octaves_.empty()) {
    octaves_.resize(Octaves);
  }
  // This is floor(log2 size); for sizes of 65536 up to the int32 maximum it runs from 16 to 30,
  // which maps to indexes 0 to 14 of the Octaves entries.
  const int octave = std::bit_width(static_cast<std::uint32_t>(size)) - 1;
  std::vector<TBucket> &buckets = octaves_[static_cast<std::size_t>(octave - FirstOctave)];
  if (buckets.empty()) {
    buckets.resize(std::size_t{1} << SubBits);
  }
  // The 15 bits under the top bit pick the bucket. For 70000 the octave is 16, 70000 >> 1 = 35000,
  // and 35000 & 32767 = 2232, a bucket that 70001 shares.
  TBucket &bucket = buckets[(static_cast<std::uint32_t>(size) >> (octave - SubBits)) & ((1U << SubBits) - 1)];
  ++bucket.count;
  bucket.largest = std::max(bucket.largest, size);
}

std::int32_t TSizePercentiles::Percentile(int percent) const {
  if (count_ == 0) {
    return 0;
  }
  // The rank is ceil(percent * n / 100): 50 of 7 sizes gives (350 + 99) / 100 = 4, the 4th
  // smallest.
  const std::int64_t rank = std::max<std::int64_t>(1, (percent * count_ + 99) / 100);
  std::int64_t seen = 0;
  // exact_ is empty when no size below 65536 came, so the scan goes straight to the octaves.
  for (std::size_t size = 0; size < exact_.size(); ++size) {
    seen += exact_[size];
    if (seen >= rank) {
      return static_cast<std::int32_t>(size);
    }
  }
  // Octaves and their buckets are stored in ascending size, so the running sum continues the exact
  // counts in order.
  for (const std::vector<TBucket> &buckets : octaves_) {
    for (const TBucket &bucket : buckets) {
      seen += bucket.count;
      if (bucket.count > 0 && seen >= rank) {
        return bucket.largest;
      }
    }
  }
  return 0;
}

TBlobStorageCounter::TBlobStorageCounter(std::int32_t tableBlockSize)
    : tableBlockSize_(tableBlockSize), sizes_(WhatIfBlockSizes(tableBlockSize)), blocks_(sizes_.size(), 0) {}

void TBlobStorageCounter::Clear() {
  std::fill(blocks_.begin(), blocks_.end(), 0);
  values_ = 0;
  stored_ = 0;
  expanded_ = 0;
  percentiles_.Clear();
}

void TBlobStorageCounter::Add(std::int32_t expandedSize, std::int32_t storedSize) {
  if (expandedSize <= 0) {
    return;
  }
  ++values_;
  expanded_ += expandedSize;
  stored_ += storedSize;
  percentiles_.Add(expandedSize);
  for (std::size_t k = 0; k < sizes_.size(); ++k) {
    // Every what-if size is charged from the stored size only; a stored size of 0 or less adds no
    // blocks.
    blocks_[k] += ChainBlocks(storedSize, sizes_[k]);
  }
}

TBlobStorageFigures TBlobStorageCounter::Figures() const {
  const auto at = static_cast<std::size_t>(
      std::lower_bound(sizes_.begin(), sizes_.end(), tableBlockSize_) - sizes_.begin());
  const std::int64_t blocks = blocks_[at];
  return TBlobStorageFigures{.values = values_,
                             .storedBytes = stored_,
                             .expandedBytes = expanded_,
                             .blocks = blocks,
                             .fileBytes = blocks * tableBlockSize_,
                             .headerBytes = blocks * BlobBlockHeaderBytes,
                             .tailBytes = blocks * (tableBlockSize_ - BlobBlockHeaderBytes) - stored_,
                             .p50 = percentiles_.Percentile(50),
                             .p90 = percentiles_.Percentile(90),
                             .p99 = percentiles_.Percentile(99)};
}

std::vector<TWhatIfRow> TBlobStorageCounter::WhatIf() const {
  std::vector<TWhatIfRow> rows;
  for (std::size_t k = 0; k < sizes_.size(); ++k) {
    rows.push_back(TWhatIfRow{.blockSize = sizes_[k],
                              .blocks = blocks_[k],
                              .fileBytes = blocks_[k] * sizes_[k],
                              .averageChain = AverageChain(blocks_[k], values_)});
  }
  return rows;
}

// Position k of each counter's WhatIfBlocks is taken as WhatIfBlockSizes(tableBlockSize)[k], so
// the counters must have been built with this block size. at() raises std::out_of_range when one
// has fewer entries.
TTableWhatIf TableWhatIf(const std::vector<const TBlobStorageCounter *> &fields, std::int32_t tableBlockSize) {
  const std::vector<std::int32_t> sizes = WhatIfBlockSizes(tableBlockSize);
  std::vector<std::int64_t> blocks(sizes.size(), 0);
  std::int64_t values = 0;
  for (const TBlobStorageCounter *field : fields) {
    // Values are summed across fields, so the average chain is blocks per value over the whole
    // table.
    values += field->Values();
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      blocks[k] += field->WhatIfBlocks().at(k);
    }
  }
  TTableWhatIf table;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    table.rows.push_back(TWhatIfRow{.blockSize = sizes[k],
                                    .blocks = blocks[k],
                                    .fileBytes = blocks[k] * sizes[k],
                                    .averageChain = AverageChain(blocks[k], values)});
  }
  table.suggestedBlockSize = SuggestBlockSize(table.rows, tableBlockSize);
  return table;
}

} // namespace nexora
