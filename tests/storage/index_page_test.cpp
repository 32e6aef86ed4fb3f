/*
 * Writes index pages of slot 1 under chosen key lengths, uniqueness and packing modes, then checks
 * what comes back: the entries after a reopen, the packed sizes, and the exact bytes on disk. The
 * IndexPage fixture sets the geometry and fills a fresh page with sorted sample keys, giving entry
 * i record number i + 1 and subtree count 10 * (i + 1). ReadKeys then reads them back through a
 * new pin. Other tests patch bytes of a saved page and expect pinning to raise
 * NEXORA_INDEXCORRUPT. Pins are cleared before the file is saved or reopened.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "index_test_support.h"

namespace nexora {
namespace {

using testing::MakeIndexDef;
using testing::RaisedCode;
using testing::TBytes;

// Pages of slot 1 with a chosen geometry, written and read back through the file.
class IndexPage : public testing::TIndexFileTest {
protected:
  // Slot 1 gets key length k directly, as a stored definition would give it.
  void UseGeometry(std::int32_t k, bool unique, std::uint8_t compression) {
    // Setting the key length after building the definition lets one integer field carry keys of 4,
    // 6 or 12 bytes, unlike AddIndex in the later tests, which yields 9 for the same field.
    TIndexDef def = MakeIndexDef("Keys", {integerField}, unique, compression);
    def.SetKeyLength(static_cast<std::uint16_t>(k));
    file->SetIndexDef(1, def);
    file->SetSecondaryCount(1);
  }
  // A new page of slot 1 of the given kind, filled with the keys (record numbers 1, 2, ...).
  std::int32_t WritePage(TPageKind kind, const std::vector<TBytes> &keys) {
    TPin<TPage> page = file->AllocatePage(1);
    page->SetKind(kind);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Each key goes at the current end, so the page keeps the given order; ReadKeys later checks
      // the record numbers and, on branch pages, the subtree counts written here.
      page->InsertEntry(page->EntryCount(), keys[i].data(), static_cast<std::int32_t>(i + 1),
                        static_cast<std::int32_t>(10 * (i + 1)));
    }
    const std::int32_t n = page->Number();
    // Clearing the pin drops this test's hold on the page before the caller saves or reopens the
    // file.
    page = {};
    return n;
  }
  std::vector<TBytes> ReadKeys(std::int32_t n, std::int32_t k) {
    TPin<TPage> page = file->PinPage(TChangeCheck::None, 1, n);
    std::vector<TBytes> keys;
    for (std::int32_t i = 0; i < page->EntryCount(); ++i) {
      // Exactly k bytes are copied per entry, so a packed page must give each key back at full
      // length for the comparison with the written keys to pass.
      keys.emplace_back(page->Key(i), page->Key(i) + k);
      EXPECT_EQ(page->Pointer(i), i + 1);
      // Subtree counts are compared only on branch pages; leaf entries are checked on key and
      // record number alone.
      if (page->IsBranch()) {
        EXPECT_EQ(page->SubtreeCount(i), 10 * (i + 1));
      }
    }
    page = {};
    return keys;
  }
};

// Sorted keys of length k with shared prefixes, zero tails and distinct ID suffixes.
std::vector<TBytes> SampleKeys(std::int32_t k, std::int32_t count) {
  // Keys stay sorted because byte 1 rises every four keys and byte 2 cycles within each group; for
  // k = 12 and i = 5 the key is 1, 'B', 'b', 'x', 'x', six zeros, 6.
  std::vector<TBytes> keys;
  for (std::int32_t i = 0; i < count; ++i) {
    TBytes key(static_cast<std::size_t>(k), 0);
    key[0] = 1;
    key[1] = static_cast<std::uint8_t>('A' + i / 4);
    // Keys of 6 bytes or less get no second letter and no x run, leaving byte 1 and the last byte
    // to tell them apart.
    if (k > 6) {
      key[2] = static_cast<std::uint8_t>('a' + i % 4);
      std::fill(key.begin() + 3, key.begin() + 3 + (i % 3), static_cast<std::uint8_t>('x'));
    }
    // The last byte differs per key, so the zero run in front of it is what trailing-byte packing
    // can drop.
    key[static_cast<std::size_t>(k - 1)] = static_cast<std::uint8_t>(i + 1);
    keys.push_back(key);
  }
  return keys;
}

struct TPackingCase {
  const char *Name;
  TPageKind Kind;
  std::int32_t KeyLength;
  bool Unique;
  std::uint8_t Compression;
};

class PackingRoundTrip : public IndexPage, public ::testing::WithParamInterface<TPackingCase> {};

TEST_P(PackingRoundTrip, KeepsEveryEntry) {
  const TPackingCase &c = GetParam();
  // Each mode runs twice, through the plain cache owner and through the encrypted one.
  for (const bool encrypted : {false, true}) {
    Create(encrypted);
    UseGeometry(c.KeyLength, c.Unique, c.Compression);
    const std::vector<TBytes> keys = SampleKeys(c.KeyLength, 40);
    const std::int32_t n = WritePage(c.Kind, keys);
    // Reopening with the same owner choice reads the page through a new file object rather than
    // the cache that wrote it.
    Reopen(encrypted);
    EXPECT_EQ(ReadKeys(n, c.KeyLength), keys) << (encrypted ? "encrypted" : "plain");
    // Closing lets the next pass create the file at the same path again.
    file->CloseFile();
  }
}

// Covers each compression mode with unique and non-unique keys, short keys of 4 and 6 bytes, a
// root leaf, and a root branch whose subtree counts are checked too.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, PackingRoundTrip,
    ::testing::Values(TPackingCase{"PlainLeaf", TPageKind::Leaf, 12, true, icNone},
                      TPackingCase{"DuplicateBytes", TPageKind::Leaf, 12, true, icDuplicateByte},
                      TPackingCase{"TrailingBytesUnique", TPageKind::RootLeaf, 12, true, icTrailingByte},
                      TPackingCase{"TrailingBytesNonUnique", TPageKind::Leaf, 12, false, icTrailingByte},
                      TPackingCase{"TrailingBytesShortKey", TPageKind::Leaf, 4, true, icTrailingByte},
                      TPackingCase{"FullUnique", TPageKind::Leaf, 12, true, icFull},
                      TPackingCase{"FullNonUnique", TPageKind::Leaf, 12, false, icFull},
                      TPackingCase{"FullShortKey", TPageKind::Leaf, 6, false, icFull},
                      TPackingCase{"Branch", TPageKind::RootBranch, 12, true, icFull}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST_F(IndexPage, NonUniqueIntegerLeafHolds314KeysOf9Bytes) {
  Create();
  file->AddIndex(MakeIndexDef("ByNumber", {integerField}, false));
  // AddIndex derives the key length itself; the test pins 9 for a non-unique integer index.
  EXPECT_EQ(file->IndexDef(1).KeyLength(), 9);
  TPin<TPage> page = file->AllocatePage(1);
  page->SetKind(TPageKind::Leaf);
  EXPECT_EQ(page->Capacity(), 314);
  const std::vector<TBytes> keys = SampleKeys(9, 315);
  for (std::int32_t i = 0; i < 314; ++i) {
    page->InsertEntry(i, keys[static_cast<std::size_t>(i)].data(), i + 1);
  }
  // IsFull holds at exactly Capacity entries and IsOverFull only once one more is inserted;
  // removing an entry brings the page back under the limit.
  EXPECT_FALSE(page->IsOverFull());
  EXPECT_TRUE(page->IsFull());
  page->InsertEntry(314, keys[314].data(), 315);
  EXPECT_TRUE(page->IsOverFull());
  page->RemoveEntry(0);
  EXPECT_FALSE(page->IsOverFull());
  page = {};
}

TEST_F(IndexPage, DuplicateBytePackingStoresAAACAsLeadByteCAndRecord) {
  Create();
  // A unique index on a 2-character string: key length 1 + 3 = 4.
  file->AddIndex(MakeIndexDef("Code", {shortStringField}, true, icDuplicateByte));
  ASSERT_EQ(file->IndexDef(1).KeyLength(), 4);
  TPin<TPage> page = file->AllocatePage(1);
  page->SetKind(TPageKind::RootLeaf);
  page->InsertEntry(0, reinterpret_cast<const std::uint8_t *>("AAAB"), 1);
  page->InsertEntry(1, reinterpret_cast<const std::uint8_t *>("AAAC"), 2);
  EXPECT_EQ(page->DuplicateBytes(1), 3);
  // First entry: lead byte, 4 key bytes and 4 record bytes make 9; second: lead byte, the single
  // differing byte C and 4 record bytes make 6.
  EXPECT_EQ(page->PackedSize(), 9 + 6);
  page = {};
  Save();
  const TBytes bytes = PageBytes(1);
  const TBytes expected{3, 2,   0,   0,   0,   0, 0, 0, 0, 0, 0, 15, 0, // root leaf, 2 keys, 15 packed bytes
                        0, 'A', 'A', 'A', 'B', 1, 0, 0, 0,              // first entry whole
                        3, 'C', 2,   0,   0,   0};                      // lead byte 3, the byte C, record 2
  // Only the header and the two entries are compared; the rest of the page is not checked.
  EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST_F(IndexPage, FullPackingSizesFollowLeadAndTrailCounts) {
  Create();
  UseGeometry(12, false, icFull);
  TPin<TPage> page = file->AllocatePage(1);
  page->SetKind(TPageKind::Leaf);
  const TBytes first{1, 'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 1};
  const TBytes second{1, 'A', 'B', 'D', 'E', 0, 0, 0, 0, 0, 0, 2};
  page->InsertEntry(0, first.data(), 1);
  page->InsertEntry(1, second.data(), 2);
  // First: d = 0, t = 4 zeros before the suffix; second: d = 3, t = 3.
  EXPECT_EQ(page->TrailingBytes(0), 4);
  EXPECT_EQ(page->DuplicateBytes(1), 3);
  EXPECT_EQ(page->TrailingBytes(1), 3);
  // 12 minus 0 shared minus 4 zeros plus 6 gives 14 for the first entry; 12 minus 3 minus 3 plus 6
  // gives 12 for the second; 26 in all.
  EXPECT_EQ(page->PackedSize(), (12 - 0 - 4 + 6) + (12 - 3 - 3 + 6));
  page = {};
}

TEST_F(IndexPage, PagesOfTheWrongKindAreCorrupt) {
  Create();
  UseGeometry(12, true, icNone);
  // A leaf and a raw page are both allocated in slot 1, so each can then be pinned as the wrong
  // kind.
  const std::int32_t leaf = WritePage(TPageKind::Leaf, SampleKeys(12, 3));
  TPin<TPage> raw = file->AllocatePage(1);
  raw->SetKind(TPageKind::Raw);
  const std::int32_t rawNumber = raw->Number();
  raw = {};
  Reopen();
  // A raw page pinned as an index page and a leaf pinned as a raw page are both refused as
  // corrupt.
  EXPECT_EQ(RaisedCode([&] { file->PinPage(TChangeCheck::None, 1, rawNumber); }), NEXORA_INDEXCORRUPT);
  EXPECT_EQ(RaisedCode([&] { file->PinRawPage(leaf); }), NEXORA_INDEXCORRUPT);
  // Page numbers 0 and 3 are refused the same way.
  EXPECT_EQ(RaisedCode([&] { file->PinPage(TChangeCheck::None, 1, 0); }), NEXORA_INDEXCORRUPT);
  EXPECT_EQ(RaisedCode([&] { file->PinPage(TChangeCheck::None, 1, 3); }), NEXORA_INDEXCORRUPT);
  file->CloseFile();
  // Pages are numbered from 1, so page n starts (n - 1) page sizes after the first page offset;
  // the leaf's kind byte is overwritten with 9.
  Patch(IndexFirstPageOffset + (leaf - 1) * context.pageSize + static_cast<std::int64_t>(PageKindOffset), {9});
  file->OpenFile();
  EXPECT_EQ(RaisedCode([&] { file->PinPage(TChangeCheck::None, 1, leaf); }), NEXORA_INDEXCORRUPT);
  // One buffer stays cached after the refusal, and the flush that follows must still finish with
  // no error code.
  EXPECT_EQ(file->Cache().CachedCount(), 1);
  EXPECT_EQ(RaisedCode([&] { file->Cache().FlushBuffers(false); }), NEXORA_NONE) << "the refused page was released";
}

struct TDamageCase {
  const char *Name;
  std::uint8_t Compression;
  std::size_t Offset; // in the page
  TBytes Bytes;
};

class DamagedPage : public IndexPage, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(DamagedPage, IsCorruptNotACrash) {
  const TDamageCase &c = GetParam();
  Create();
  UseGeometry(12, true, c.Compression);
  // The page is saved and the file closed so that the patch lands on disk and the reopened file
  // must read the damaged bytes afresh.
  const std::int32_t n = WritePage(TPageKind::Leaf, SampleKeys(12, 5));
  Save();
  file->CloseFile();
  Patch(IndexFirstPageOffset + (n - 1) * context.pageSize + static_cast<std::int64_t>(c.Offset), c.Bytes);
  file->OpenFile();
  // Each damage must surface as NEXORA_INDEXCORRUPT when the page is pinned.
  EXPECT_EQ(RaisedCode([&] { file->PinPage(TChangeCheck::None, 1, n); }), NEXORA_INDEXCORRUPT);
}

// The cases push the key count past a plain page or past the packed size, and push the packed size
// past the payload. They also give the first entry a lead count with no predecessor to share bytes
// with, and give a trailing count of 200 against a 12-byte key.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedPage,
    ::testing::Values(TDamageCase{"CountBeyondPlainPage", icNone, PageKeyCountOffset, {0xFF, 0x7F}},
                      TDamageCase{"CountBeyondPackedSize", icDuplicateByte, PageKeyCountOffset, {50, 0}},
                      TDamageCase{"PackedSizeBeyondPayload", icFull, PagePackedSizeOffset, {0xFF, 0xFF}},
                      TDamageCase{"LeadInFirstEntry", icDuplicateByte, PageHeaderSize, {4}},
                      TDamageCase{"TrailBeyondKey", icTrailingByte, PageHeaderSize, {200}}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
} // namespace nexora
