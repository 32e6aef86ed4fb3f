// Random inserts (many page splits, compressed leaves balanced by packed bytes) and deletes
// against an ordered model, in every packing mode. After every batch the tree is checked
// whole (structure, subtree counts, keys against the model), every page's kept packed size
// against the sum of its entries, and then every page is stored, dropped from the cache
// and loaded again: its packed size and entries must come back the same.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "counted_tree_test_support.h"

namespace nexora {
namespace {

using testing::CheckTree;
using testing::TBytes;
using testing::TTreeEntries;
using testing::TTreeFixture;
using testing::TTreeOptions;

// One packing mode under test: the tree options it runs with, and the name that labels its test
// instance.
struct TPagesCase {
  const char *name;
  TTreeOptions options;
};

// Lets gtest print a case by its name when a parameterized test reports it.
void PrintTo(const TPagesCase &c, std::ostream *out) { *out << c.name; }

// Twelve thousand operations, with a full check after every thousandth, so each mode is checked
// twelve times.
constexpr std::int32_t Operations = 12000;
constexpr std::int32_t Batch = 1000;

// A page as it stands: entries and packed size.
struct TPageImage {
  std::vector<TBytes> keys;
  std::vector<std::int32_t> pointers;
  std::vector<std::int32_t> counts;
  std::int32_t packed = 0;
  bool operator==(const TPageImage &) const = default;
};

class CountedTreePages : public ::testing::TestWithParam<TPagesCase> {
protected:
  // The model orders keys with the fixture's own key comparison, so walking it gives the same
  // order as the tree's leaves.
  CountedTreePages() : fixture_(GetParam().options), model_(TKeyLess{&fixture_}) {}

  struct TKeyLess {
    const TTreeFixture *fixture;
    bool operator()(const TBytes &a, const TBytes &b) const { return fixture->Compare(a, b) < 0; }
  };

  TBytes RandomKey(std::int32_t recordID) {
    // The letter index runs from 0 to 3 and 'a' appears twice, so half the letters are 'a'. Long
    // shared runs like this give the duplicate and trailing packing something to remove.
    static constexpr char Alphabet[] = "aabz";
    const std::size_t size = GetParam().options.stringSize;
    std::uniform_int_distribution<std::size_t> length(0, size);
    std::uniform_int_distribution<std::size_t> letter(0, sizeof Alphabet - 2);
    std::string text(length(random_), ' ');
    for (char &c : text) {
      c = Alphabet[letter(random_)];
    }
    // The number is 0, 1 or 2, so two random keys can match and the caller has to filter them.
    return fixture_.Key(text, std::uniform_int_distribution<std::int32_t>(0, 2)(random_), recordID);
  }

  // Each entry's packed size is its maximum size minus its duplicate and trailing bytes. The
  // page's kept size must equal the sum of these and fit its data area.
  TPageImage Image(std::int32_t n) {
    const TPinnedPage page = fixture_.Pin(n);
    const auto k = static_cast<std::size_t>(fixture_.Layout().KeyLength);
    TPageImage image;
    std::int32_t summed = 0;
    for (std::int32_t i = 0; i < page->EntryCount(); ++i) {
      image.keys.emplace_back(page->Key(i), page->Key(i) + k);
      image.pointers.push_back(page->Pointer(i));
      image.counts.push_back(page->SubtreeCount(i));
      summed += page->MaxEntrySize() - page->DuplicateBytes(i) - page->TrailingBytes(i);
    }
    image.packed = page->PackedSize();
    EXPECT_EQ(image.packed, summed) << "page " << n;
    EXPECT_LE(image.packed, page->DataSize()) << "page " << n;
    return image;
  }

  void CheckPages() {
    TTreeEntries entries;
    ASSERT_NO_FATAL_FAILURE(CheckTree(fixture_, entries));
    ASSERT_EQ(entries.size(), model_.size());
    auto held = model_.begin();
    for (const auto &[key, record] : entries) {
      ASSERT_EQ(key, held->first);
      ASSERT_EQ(record, held->second);
      ++held;
    }
    ASSERT_EQ(fixture_.Tree().KeyCount(), static_cast<std::int64_t>(model_.size()));
    TIndexFile &file = fixture_.File();
    std::vector<TPageImage> before;
    // Pages are numbered from 1, which is why page n is stored at before[n - 1]. Free pages are
    // imaged as well.
    for (std::int32_t n = 1; n < file.NextPageNumber(); ++n) {
      before.push_back(Image(n));
    }
    // Writes the changed buffers and empties the cache, so each Pin below reads the page back from
    // storage rather than from memory.
    file.Cache().FlushBuffers(false);
    file.Cache().FreeBuffers();
    for (std::int32_t n = 1; n < file.NextPageNumber(); ++n) {
      ASSERT_EQ(Image(n), before[static_cast<std::size_t>(n - 1)]) << "page " << n << " reloaded";
    }
  }

  TTreeFixture fixture_;
  std::map<TBytes, std::int32_t, TKeyLess> model_;
  std::vector<TBytes> keys_;
  // A fixed seed gives the same sequence of operations on every run.
  std::mt19937 random_{20260612};
  TKeyPath path_;
};

TEST_P(CountedTreePages, KeepPackedSizesThroughSplitsAndDeletes) {
  std::int32_t record = 0;
  for (std::int32_t op = 1; op <= Operations; ++op) {
    // Mostly inserts in the first two thirds, mostly deletes afterwards.
    const double insertShare = op <= Operations * 2 / 3 ? 0.8 : 0.25;
    // With no keys left to delete, the step always inserts.
    if (keys_.empty() || std::uniform_real_distribution<double>(0, 1)(random_) < insertShare) {
      const TBytes key = RandomKey(++record);
      // A key already in the model is skipped, so the tree never gets a duplicate insert. Its
      // record number is still used up.
      if (model_.count(key) != 0) {
        continue;
      }
      fixture_.Tree().InsertKey(key.data(), record, path_);
      model_.emplace(key, record);
      keys_.push_back(key);
    } else {
      const std::size_t i = std::uniform_int_distribution<std::size_t>(0, keys_.size() - 1)(random_);
      fixture_.Tree().DeleteKey(keys_[i].data(), path_);
      model_.erase(keys_[i]);
      // Moves the last key into the deleted key's slot, so removal does not shift the vector.
      keys_[i] = std::move(keys_.back());
      keys_.pop_back();
    }
    if (op % Batch == 0) {
      ASSERT_NO_FATAL_FAILURE(CheckPages()) << "after operation " << op;
    }
  }
}

// Every mode runs the same operations; only the page size, key options and string size differ.
INSTANTIATE_TEST_SUITE_P(Modes, CountedTreePages,
                         ::testing::Values(TPagesCase{"Plain", {1024, false, false, icNone, false, 20}},
                                           TPagesCase{"Duplicate", {1024, false, false, icDuplicateByte, false, 20}},
                                           TPagesCase{"Trailing", {1024, true, false, icTrailingByte, false, 40}},
                                           TPagesCase{"Full", {1024, false, false, icFull, false, 40}},
                                           TPagesCase{"FullDescending", {1024, true, true, icFull, false, 20}}),
                         [](const ::testing::TestParamInfo<TPagesCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace nexora
