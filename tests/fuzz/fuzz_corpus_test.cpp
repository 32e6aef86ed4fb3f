// Every input kept in tests/fuzz/corpus/<target>/ fed again to its target's entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "fuzz/fuzz_entries.h"

namespace nexora {
namespace {

// Reads the whole file as raw bytes; istreambuf_iterator keeps every byte, whitespace included,
// and a file that cannot be opened yields an empty input.
std::vector<std::uint8_t> ReadInput(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FuzzCorpus, EveryKeptInputRunsThrough) {
  const struct {
    const char *Target;
    std::function<void(std::span<const std::uint8_t>)> Entry;
  } targets[] = {{"table_files", fuzz::FuzzTableFiles},
                 {"json_lines", fuzz::FuzzJsonLines},
                 {"schema", fuzz::FuzzSchema},
                 {"record_streams", fuzz::FuzzRecordStreams},
                 {"journal_replay", fuzz::FuzzJournalReplay}};
  for (const auto &target : targets) {
    const std::filesystem::path folder = std::filesystem::path(NEXORA_FUZZ_CORPUS_DIR) / target.Target;
    std::size_t inputs = 0;
    // directory_iterator throws if the target's folder is missing, and visits files in no set
    // order, so each entry must not depend on a prior input.
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
      // Any failure reported while this input runs names its file.
      SCOPED_TRACE(entry.path().string());
      target.Entry(ReadInput(entry.path()));
      ++inputs;
    }
    // A target whose folder holds no inputs fails here rather than passing without running
    // anything.
    EXPECT_GT(inputs, 0u) << target.Target;
  }
}

} // namespace
} // namespace nexora
