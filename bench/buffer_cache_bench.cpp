// The buffer cache beside the system: the cost of a cache hit, and a forward scan of a
// table's 256 MiB data file through GetBuffer with read-ahead against a plain pread loop
// over the same file in the same run (the file stays in the page cache after the first
// pass).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_table.h"
#include "storage/record/field_def_rules.h"
#include "storage/record/record.h"
#include "storage/record/record_allocation.h"
#include "storage/record/record_layout.h"

namespace {

using namespace nexora;

constexpr std::int32_t BufferSize = 4096;
constexpr std::int64_t FileSize = 256LL << 20;
constexpr std::int32_t BufferCount = static_cast<std::int32_t>(FileSize / BufferSize);
constexpr std::int32_t CacheBuffers = 64;
constexpr std::int32_t ReadAhead = CacheBuffers / 2;
// The per-buffer bookkeeping the data file's cache limit counts.
constexpr std::int32_t RecordOverhead = 36;

// A table whose records are BufferSize bytes: the record header, then slots of bytes
// fields (an indicator byte and at most MaxDeclaredSize - 1 value bytes each).
TTableDefinition ScanTableDefinition() {
  TTableDefinition definition;
  for (std::int32_t remaining = BufferSize - static_cast<std::int32_t>(RecordFieldsOffset); remaining > 0;) {
    const std::int32_t size = std::min<std::int32_t>(remaining - 1, MaxDeclaredSize - 1);
    TFieldDef bytes;
    bytes.SetNumber(static_cast<std::uint16_t>(definition.Fields.size() + 1));
    bytes.SetName("Payload" + std::to_string(bytes.Number()));
    bytes.SetType(ftcBytes);
    bytes.SetDeclaredSize(static_cast<std::uint16_t>(size));
    definition.Fields.push_back(bytes);
    remaining -= size + 1;
  }
  return definition;
}

// The scan table: 256 MiB of records appended through the data file's cache, written out,
// and opened again with a cache of CacheBuffers records (read-ahead half of it).
struct TOpenScanFile {
  TBenchTable bench{"nexora-cache-bench", false};
  TDataFile *file = nullptr;

  TOpenScanFile() {
    TDataEngine &engine = bench.Engine();
    engine.Settings().MaxTableDataBufferSize = CacheBuffers * (BufferSize + RecordOverhead);
    TDataTable &table = bench.Open(ScanTableDefinition());
    file = &table.DataFile();
    if (file->GetBufferSize() != BufferSize) {
      std::abort();
    }
    for (std::int32_t n = 1; n <= BufferCount; ++n) {
      TPin<TRecord> record = AllocateRecord(*file);
      std::uint8_t *image = record->Image().data();
      for (std::size_t at = RecordFieldsOffset; at < BufferSize; ++at) {
        image[at] = static_cast<std::uint8_t>(at * 31 + n);
      }
      record->MarkDirty();
      record = {};
    }
    file->Cache().FlushBuffers(false);
    file->WriteHeader(true);
    file->Cache().FreeBuffers();
    file->Cache().ResetCache();
  }
};

// Made once for all benchmarks; each starts from an empty cache.
TDataFile &ScanFile() {
  static TOpenScanFile open;
  open.file->Cache().FreeBuffers();
  open.file->Cache().ResetCache();
  return *open.file;
}

void CacheHit(benchmark::State &state) {
  TDataFile &file = ScanFile();
  // Eight buffers in use, asked for in turn: hits through the recent list and the search.
  for (std::int32_t n = 1; n <= 8; ++n) {
    file.Cache().GetBuffer(TChangeCheck::None, 0, n, false, TReadDirection::None);
  }
  std::int32_t n = 0;
  for (auto _ : state) {
    auto buffer = file.Cache().GetBuffer(TChangeCheck::None, 0, n % 8 + 1, false, TReadDirection::None);
    benchmark::DoNotOptimize(buffer->Data());
    buffer = {};
    ++n;
  }
}

void CacheForwardScan(benchmark::State &state) {
  TDataFile &file = ScanFile();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::int32_t n = 1; n <= BufferCount; ++n) {
      auto buffer = file.Cache().GetBuffer(TChangeCheck::None, 0, n, true, TReadDirection::Forward);
      sum += buffer->Data()[7];
      buffer = {};
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BufferCount * BufferSize);
}

// The same scan as plain preads of the same runs into one buffer.
void PreadForwardScan(benchmark::State &state) {
  TDataFile &file = ScanFile();
  const std::int64_t first = file.GetFirstOffset();
  const int fd = ::open(file.Name().c_str(), O_RDONLY);
  std::vector<std::uint8_t> run(static_cast<std::size_t>(ReadAhead) * BufferSize);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::int64_t offset = first; offset < first + FileSize; offset += static_cast<std::int64_t>(run.size())) {
      const ssize_t read = ::pread(fd, run.data(), run.size(), offset);
      for (ssize_t at = 7; at < read; at += BufferSize) {
        sum += run[static_cast<std::size_t>(at)];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BufferCount * BufferSize);
}

// A plain loop reading one buffer per pread, as a reader without a cache would.
void PreadPerBufferScan(benchmark::State &state) {
  TDataFile &file = ScanFile();
  const std::int64_t first = file.GetFirstOffset();
  const int fd = ::open(file.Name().c_str(), O_RDONLY);
  std::vector<std::uint8_t> buffer(BufferSize);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::int64_t offset = first; offset + BufferSize <= first + FileSize; offset += BufferSize) {
      if (::pread(fd, buffer.data(), buffer.size(), offset) == BufferSize) {
        sum += buffer[7];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BufferCount * BufferSize);
}

} // namespace

BENCHMARK(CacheHit);
BENCHMARK(PreadPerBufferScan)->Unit(benchmark::kMillisecond);
BENCHMARK(PreadForwardScan)->Unit(benchmark::kMillisecond);
BENCHMARK(CacheForwardScan)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
