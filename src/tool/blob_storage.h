#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace nexora {

// Bytes of every BLOB block taken by its header: previous, next, bytes used,
// BLOB ID and value size.
inline constexpr std::int32_t BlobBlockHeaderBytes = 18;

// What one BLOB field's values cost in the BLOB file at the table's block size B. values
// counts the non-empty values; storedBytes sums their stored sizes (the compressed sizes
// of a compressed field, as each chain's first block records them), expandedBytes the
// sizes the histogram counts; blocks sums ceil(stored / (B - 18)) over the values;
// fileBytes = blocks * B, headerBytes = blocks * 18, tailBytes = blocks * (B - 18) -
// storedBytes. p50, p90 and p99 are nearest-rank percentiles of the expanded sizes of the
// non-empty values, 0 when there are none.
struct TBlobStorageFigures {
  std::int64_t values = 0;
  std::int64_t storedBytes = 0;
  std::int64_t expandedBytes = 0;
  std::int64_t blocks = 0;
  std::int64_t fileBytes = 0;
  std::int64_t headerBytes = 0;
  std::int64_t tailBytes = 0;
  std::int32_t p50 = 0;
  std::int32_t p90 = 0;
  std::int32_t p99 = 0;
  bool operator==(const TBlobStorageFigures &) const = default;
};

// The cost of values at one block size: the blocks their chains would take, the bytes
// of those blocks and the blocks per value (the block reads a value costs; 0 without
// values).
struct TWhatIfRow {
  std::int32_t blockSize = 0;
  std::int64_t blocks = 0;
  std::int64_t fileBytes = 0;
  double averageChain = 0;
  bool operator==(const TWhatIfRow &) const = default;
};

// The what-if of a whole table (all its BLOB fields together) and the block size it
// suggests.
struct TTableWhatIf {
  std::vector<TWhatIfRow> rows{};
  std::int32_t suggestedBlockSize = 0;
};

// The block sizes a what-if weighs: 64, 128, ..., 65536 and the table's own, ascending,
// each once.
std::vector<std::int32_t> WhatIfBlockSizes(std::int32_t tableBlockSize);

// The blocks a value of stored bytes takes at a block size: ceil(stored / (blockSize -
// 18)), 0 for an empty value. Requires blockSize > 18.
std::int64_t ChainBlocks(std::int64_t storedBytes, std::int32_t blockSize);

// The suggested block size of what-if rows: the one with the smallest fileBytes; among
// those within 2 % of that smallest, the largest (fewer reads per value). When no row has
// a block (no values at all) nothing is to be gained: the table's own block size.
std::int32_t SuggestBlockSize(const std::vector<TWhatIfRow> &rows, std::int32_t tableBlockSize);

// Nearest-rank percentiles of sizes in a memory that does not grow with their number:
// exact counts for sizes below 65536; above, 32768 buckets per power of two, each with its
// count and the largest size it saw, so that a percentile falling there is the largest
// size of its bucket: exact when the bucket saw one size, else at most 1/32768 above the
// true one. At most about 4 MiB however many sizes are added (allocated as sizes come).
class TSizePercentiles {
public:
  TSizePercentiles();
  ~TSizePercentiles();
  TSizePercentiles(TSizePercentiles &&) noexcept;
  TSizePercentiles &operator=(TSizePercentiles &&) noexcept;

  void Clear();
  // Adds a size; sizes of 0 or less are not counted.
  void Add(std::int32_t size);
  std::int64_t Count() const { return count_; }
  // The nearest-rank percentile (the ceil(percent/100 * n)-th smallest size, at least the
  // first); 0 when no size was added. Requires 0 < percent <= 100.
  std::int32_t Percentile(int percent) const;

private:
  struct TBucket {
    std::uint32_t count = 0;
    std::int32_t largest = 0;
  };
  static constexpr std::int32_t ExactSizes = 1 << 16;
  static constexpr int SubBits = 15;
  static constexpr int FirstOctave = 16;
  static constexpr int Octaves = 31 - FirstOctave;

  std::vector<std::uint32_t> exact_;
  std::vector<std::vector<TBucket>> octaves_;
  std::int64_t count_ = 0;
};

// The storage figures and what-if blocks of one BLOB field, gathered value by value in
// the walk that counts its sizes. Memory does not grow with the number of values. One
// thread at a time.
class TBlobStorageCounter {
public:
  explicit TBlobStorageCounter(std::int32_t tableBlockSize);

  void Clear();
  // One record's value: its expanded size (as the histogram counts it) and its stored
  // size. Only values with an expanded size above 0 count.
  void Add(std::int32_t expandedSize, std::int32_t storedSize);
  TBlobStorageFigures Figures() const;
  // One row per WhatIfBlockSizes(tableBlockSize).
  std::vector<TWhatIfRow> WhatIf() const;
  std::int32_t TableBlockSize() const { return tableBlockSize_; }
  std::int64_t Values() const { return values_; }
  // The blocks of the values at each of WhatIfBlockSizes(tableBlockSize).
  const std::vector<std::int64_t> &WhatIfBlocks() const { return blocks_; }

private:
  std::int32_t tableBlockSize_;
  std::vector<std::int32_t> sizes_;
  std::vector<std::int64_t> blocks_;
  std::int64_t values_ = 0;
  std::int64_t stored_ = 0;
  std::int64_t expanded_ = 0;
  TSizePercentiles percentiles_;
};

// The table's what-if: the blocks and bytes of its fields added up block size by block
// size, the average chain over all their values, and the suggested block size. No fields
// give the rows of no values.
TTableWhatIf TableWhatIf(const std::vector<const TBlobStorageCounter *> &fields, std::int32_t tableBlockSize);

} // namespace nexora
