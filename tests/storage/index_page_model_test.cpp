// Random edits of two index pages against a model of their entries: after every edit the
// entries, the kept packed size and the lead and trail counts it sums are checked; every
// few edits the pages go through the file (stored, dropped from the cache, loaded) and
// must come back the same. Covers every packing mode, kind changes between branch and
// leaf with entries held, and moves between pages of different layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index_test_support.h"

namespace nexora {
namespace {

using testing::MakeIndexDef;
using testing::TBytes;

struct TModelEntry {
  TBytes Key;
  std::int32_t Pointer = 0;
  std::int32_t Count = 0;
};
using TModelPage = std::vector<TModelEntry>;

struct TPageModelCase {
  const char *Name;
  std::int32_t KeyLength;
  bool Unique;
  std::uint8_t Compression;
};

void PrintTo(const TPageModelCase &c, std::ostream *out) { *out << c.Name; }

constexpr std::int32_t Edits = 6000;
constexpr std::int32_t RoundTripEvery = 150;

class IndexPageModel : public testing::TIndexFileTest, public ::testing::WithParamInterface<TPageModelCase> {
protected:
  void SetUp() override {
    context.pageSize = 1024;
    Create();
    TIndexDef def = MakeIndexDef("Keys", {integerField}, GetParam().Unique, GetParam().Compression);
    def.SetKeyLength(static_cast<std::uint16_t>(GetParam().KeyLength));
    file->SetIndexDef(1, def);
    file->SetSecondaryCount(1);
    for (std::size_t p = 0; p < 2; ++p) {
      TPin<TPage> page = file->AllocatePage(1);
      page->SetKind(TPageKind::Leaf);
      numbers_[p] = page->Number();
      pages_[p] = std::move(page);
    }
  }
  void TearDown() override {
    for (TPin<TPage> &page : pages_) {
      page = {};
    }
  }

  // Keys over a small alphabet with shared prefixes and runs of zeros, so that lead and
  // trail counts vary from 0 to the whole key.
  TBytes RandomKey() {
    const auto k = static_cast<std::size_t>(GetParam().KeyLength);
    TBytes key(k, 0);
    const std::size_t filled = std::uniform_int_distribution<std::size_t>(0, k)(random_);
    for (std::size_t i = 0; i < filled; ++i) {
      key[i] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 2)(random_));
    }
    if (std::uniform_int_distribution<int>(0, 3)(random_) == 0) {
      key[k - 1] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_));
    }
    return key;
  }
  std::int32_t Draw(std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random_);
  }
  bool Counted(const TPage &page) const { return page.IsBranch(); }

  void Insert(std::size_t p) {
    TPage &page = *pages_[p];
    if (page.IsOverFull()) {
      return;
    }
    const std::int32_t at = Draw(0, page.EntryCount());
    TModelEntry entry{RandomKey(), Draw(1, 1 << 30), Draw(0, 1 << 20)};
    page.InsertEntry(at, entry.Key.data(), entry.Pointer, entry.Count);
    if (!Counted(page)) {
      entry.Count = 0;
    }
    model_[p].insert(model_[p].begin() + at, entry);
  }
  void Remove(std::size_t p) {
    if (model_[p].empty()) {
      return;
    }
    const std::int32_t at = Draw(0, pages_[p]->EntryCount() - 1);
    pages_[p]->RemoveEntry(at);
    model_[p].erase(model_[p].begin() + at);
  }
  void Change(std::size_t p) {
    if (model_[p].empty()) {
      return;
    }
    TPage &page = *pages_[p];
    const std::int32_t at = Draw(0, page.EntryCount() - 1);
    TModelEntry &entry = model_[p][static_cast<std::size_t>(at)];
    switch (Draw(0, 2)) {
    case 0:
      entry.Key = RandomKey();
      page.SetKey(at, entry.Key.data());
      break;
    case 1:
      entry.Pointer = Draw(1, 1 << 30);
      page.SetPointer(at, entry.Pointer);
      break;
    default:
      if (Counted(page)) {
        entry.Count = Draw(0, 1 << 20);
        page.SetSubtreeCount(at, entry.Count);
      }
      break;
    }
  }
  // Moves a run of entries to the other page (of the same layout or not).
  void Move(std::size_t from) {
    const std::size_t to = 1 - from;
    if (model_[from].empty()) {
      return;
    }
    const std::int32_t first = Draw(0, pages_[from]->EntryCount() - 1);
    const std::int32_t count = Draw(1, std::min(pages_[from]->EntryCount() - first, 8));
    const std::int32_t at = Draw(0, pages_[to]->EntryCount());
    pages_[from]->MoveEntries(*pages_[to], first, count, at);
    std::vector<TModelEntry> moved(model_[from].begin() + first, model_[from].begin() + first + count);
    model_[from].erase(model_[from].begin() + first, model_[from].begin() + first + count);
    for (TModelEntry &entry : moved) {
      if (!Counted(*pages_[to]) || !Counted(*pages_[from])) {
        entry.Count = 0;
      }
    }
    model_[to].insert(model_[to].begin() + at, moved.begin(), moved.end());
    // The moved entries may have overfilled the target: trimmed back as a split would.
    while (pages_[to]->IsOverFull()) {
      pages_[to]->RemoveEntry(pages_[to]->EntryCount() - 1);
      model_[to].pop_back();
    }
  }
  // Changes the kind: mostly within leaves (or branches), sometimes between them.
  void ChangeKind(std::size_t p) {
    TPage &page = *pages_[p];
    static constexpr TPageKind Kinds[] = {TPageKind::Leaf, TPageKind::RootLeaf, TPageKind::Branch,
                                          TPageKind::RootBranch};
    const TPageKind kind = Kinds[Draw(0, 3)];
    const bool wasCounted = Counted(page);
    page.SetKind(kind);
    if (!wasCounted || !Counted(page)) {
      for (TModelEntry &entry : model_[p]) {
        entry.Count = 0;
      }
    }
    while (page.IsOverFull()) {
      page.RemoveEntry(page.EntryCount() - 1);
      model_[p].pop_back();
    }
  }

  void ExpectMatches(std::size_t p, const std::string &when) {
    const TPage &page = *pages_[p];
    const TModelPage &model = model_[p];
    ASSERT_EQ(page.EntryCount(), static_cast<std::int32_t>(model.size())) << when;
    const auto k = static_cast<std::size_t>(GetParam().KeyLength);
    std::int32_t packed = 0;
    for (std::int32_t i = 0; i < page.EntryCount(); ++i) {
      const TModelEntry &entry = model[static_cast<std::size_t>(i)];
      ASSERT_EQ(TBytes(page.Key(i), page.Key(i) + k), entry.Key) << when << ", entry " << i;
      ASSERT_EQ(page.Pointer(i), entry.Pointer) << when << ", entry " << i;
      ASSERT_EQ(page.SubtreeCount(i), entry.Count) << when << ", entry " << i;
      packed += page.MaxEntrySize() - page.DuplicateBytes(i) - page.TrailingBytes(i);
    }
    ASSERT_EQ(page.PackedSize(), packed) << when;
  }

  // Stores both pages, drops them from the cache and loads them again.
  void RoundTrip() {
    std::vector<std::int32_t> sizes;
    for (std::size_t p = 0; p < 2; ++p) {
      sizes.push_back(pages_[p]->PackedSize());
      pages_[p] = {};
    }
    file->Cache().FlushBuffers(false);
    file->Cache().FreeBuffers();
    for (std::size_t p = 0; p < 2; ++p) {
      pages_[p] = file->PinPage(TChangeCheck::None, 1, numbers_[p]);
      ASSERT_EQ(pages_[p]->PackedSize(), sizes[p]) << "page " << p << " reloaded";
    }
  }

  std::mt19937 random_{20260611};
  TPin<TPage> pages_[2];
  std::int32_t numbers_[2] = {0, 0};
  TModelPage model_[2];
};

TEST_P(IndexPageModel, KeepsEntriesAndPackedSizeThroughEveryEdit) {
  for (std::int32_t edit = 1; edit <= Edits; ++edit) {
    const auto p = static_cast<std::size_t>(Draw(0, 1));
    const std::int32_t draw = Draw(0, 99);
    // Grows while small, then hovers around full, so that pages fill and overfill.
    if (draw < 55) {
      Insert(p);
    } else if (draw < 75) {
      Remove(p);
    } else if (draw < 90) {
      Change(p);
    } else if (draw < 98) {
      Move(p);
    } else {
      ChangeKind(p);
    }
    const std::string when = "edit " + std::to_string(edit);
    ASSERT_NO_FATAL_FAILURE(ExpectMatches(0, when));
    ASSERT_NO_FATAL_FAILURE(ExpectMatches(1, when));
    if (edit % RoundTripEvery == 0) {
      // Over-full pages are split before they are stored: trim them first.
      for (std::size_t q = 0; q < 2; ++q) {
        while (pages_[q]->IsOverFull()) {
          pages_[q]->RemoveEntry(pages_[q]->EntryCount() - 1);
          model_[q].pop_back();
        }
      }
      ASSERT_NO_FATAL_FAILURE(RoundTrip());
      ASSERT_NO_FATAL_FAILURE(ExpectMatches(0, when + " reloaded"));
      ASSERT_NO_FATAL_FAILURE(ExpectMatches(1, when + " reloaded"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, IndexPageModel,
                         ::testing::Values(TPageModelCase{"Plain", 12, true, icNone},
                                           TPageModelCase{"Duplicate", 12, true, icDuplicateByte},
                                           TPageModelCase{"TrailingUnique", 12, true, icTrailingByte},
                                           TPageModelCase{"TrailingNonUnique", 12, false, icTrailingByte},
                                           TPageModelCase{"FullUnique", 12, true, icFull},
                                           TPageModelCase{"FullNonUnique", 12, false, icFull},
                                           TPageModelCase{"FullShortKey", 5, false, icFull},
                                           TPageModelCase{"FullLongKey", 300, true, icFull}),
                         [](const auto &info) { return std::string(info.param.Name); });

// A page stored from the cache and then bound to another geometry is unpacked from what
// was stored, not from what was loaded before.
class IndexPageRebind : public testing::TIndexFileTest {};

TEST_F(IndexPageRebind, AStoredPageBoundToAnotherGeometryUnpacksItsStoredEntries) {
  for (const std::uint8_t compression : {icNone, icDuplicateByte}) {
    Create();
    for (const std::int32_t slot : {1, 2}) {
      TIndexDef def = MakeIndexDef("Keys" + std::to_string(slot), {integerField}, slot == 1, compression);
      def.SetKeyLength(12);
      file->SetIndexDef(slot, def);
    }
    file->SetSecondaryCount(2);
    TPin<TPage> page = file->AllocatePage(1);
    page->SetKind(TPageKind::Leaf);
    std::vector<TBytes> keys;
    for (std::int32_t i = 0; i < 20; ++i) {
      TBytes key(12, 0);
      key[0] = 1;
      key[5] = static_cast<std::uint8_t>(i / 3);
      key[11] = static_cast<std::uint8_t>(i + 1);
      page->InsertEntry(i, key.data(), 100 + i);
      keys.push_back(key);
    }
    const std::int32_t n = page->Number();
    page = {};
    file->Cache().FlushBuffers(false);
    // Slot 2 differs in uniqueness only: the same packed entries read the same.
    page = file->PinPage(TChangeCheck::None, 2, n);
    ASSERT_EQ(page->EntryCount(), 20) << int{compression};
    for (std::int32_t i = 0; i < 20; ++i) {
      EXPECT_EQ(TBytes(page->Key(i), page->Key(i) + 12), keys[static_cast<std::size_t>(i)]) << int{compression};
      EXPECT_EQ(page->Pointer(i), 100 + i) << int{compression};
    }
    page = {};
    file->CloseFile();
  }
}

} // namespace
} // namespace nexora
