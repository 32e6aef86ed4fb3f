/*
 * These tests cover TRecordLocator::LocateRecord on an items table with a primary index and four
 * secondary indexes. Locate builds a search image from a TSearch, runs the locator either by its
 * own choice or forced through the filter, and reports the found Id and LastLocatePath. The
 * edge-case tests check which path is taken, partial and case-insensitive matching, nulls, ranges,
 * the cursor's own filters, and the cursor's position after hits and misses. The randomised test
 * compares both paths with a brute-force model (Matches over walks recorded once per order), under
 * a bitmap, a key-list threshold and a collating locale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <optional>
#include <random>

#include "cursor/cursor_test_support.h"
#include "cursor/record_locator.h"
#include "engine/engine_error.h"

namespace nexora {
namespace {

using testing::FieldDefOf;
using testing::TTempDir;
using testing::TTestEngine;

// The items table: Id (integer), Grp (integer, may be null), Name (string of 12, may be
// null, mixed case), City (string of 10), Num (integer, unique), Wide (wide string of 8).
enum TItemField : std::int16_t { Id = 1, Grp = 2, Name = 3, City = 4, Num = 5, Wide = 6, Memo = 7 };

// Index numbers, in creation order.
enum TItemIndex : std::uint8_t { Primary = 0, ByGrpName = 1, ByNameCI = 2, ByCityDesc = 3, ByNum = 4 };

// primaryOnGrpName puts the primary index on (Grp, Num) instead of Id. Locale goes to LocaleId,
// where 0 compares bytes.
TTableDefinition ItemsDefinition(bool primaryOnGrpName, std::uint32_t locale) {
  TTableDefinition definition;
  definition.LocaleId = locale;
  definition.Fields = {FieldDefOf("Id", ftcInteger, 0, Id),
                       FieldDefOf("Grp", ftcInteger, 0, Grp),
                       FieldDefOf("Name", ftcString, 12, Name),
                       FieldDefOf("City", ftcString, 10, City),
                       FieldDefOf("Num", ftcInteger, 0, Num),
                       FieldDefOf("Wide", ftcString, 8, Wide, fstWideString),
                       FieldDefOf("Memo", ftcBlob, 0, Memo, fstMemo)};
  TIndexDef primary;
  if (primaryOnGrpName) {
    primary.SetFields({Grp, Num});
  } else {
    primary.SetFields({Id});
  }
  primary.SetUnique(true);
  definition.PrimaryIndex = primary;
  TIndexDef grpName;
  grpName.SetName("ByGrpName");
  grpName.SetFields({Grp, Name});
  TIndexDef nameCI;
  nameCI.SetName("ByNameCI");
  nameCI.SetFields({Name});
  nameCI.SetCaseInsensitive(true);
  TIndexDef cityDesc;
  cityDesc.SetName("ByCityDesc");
  cityDesc.SetFields({City});
  cityDesc.SetDescending(true);
  TIndexDef num;
  num.SetName("ByNum");
  num.SetFields({Num});
  num.SetUnique(true);
  definition.SecondaryIndexes = {grpName, nameCI, cityDesc, num};
  return definition;
}

// An empty optional is written as null. Memo has no member and always stays null.
struct TItem {
  std::int64_t Id = 0;
  std::optional<std::int64_t> Grp;
  std::optional<std::string> Name;
  std::optional<std::string> City;
  std::int64_t Num = 0;
  std::optional<std::u16string> Wide{};
};

// Writes all six non-memo fields, using an empty TFieldValue for each missing optional.
void WriteItem(TDataCursor &cursor, std::span<std::uint8_t> image, const TItem &item) {
  const auto put = [&](std::int16_t field, const TFieldValue &value) {
    WriteFieldValue(cursor.FieldDef(field), image, value, 0);
  };
  put(Id, item.Id);
  put(Grp, item.Grp ? TFieldValue(*item.Grp) : TFieldValue());
  put(Name, item.Name ? TFieldValue(*item.Name) : TFieldValue());
  put(City, item.City ? TFieldValue(*item.City) : TFieldValue());
  put(Num, item.Num);
  put(Wide, item.Wide ? TFieldValue(*item.Wide) : TFieldValue());
}

std::int64_t IdOf(TDataCursor &cursor, std::span<const std::uint8_t> image) {
  return std::get<std::int64_t>(ReadFieldValue(cursor.FieldDef(Id), image));
}

class TItemsTable {
public:
  explicit TItemsTable(const std::string &path, bool primaryOnGrpName = false, std::uint32_t locale = 0)
      : session_(engine_.NewSession()), directory_(OpenDirectory(session_, "items db", path)) {
    directory_.CreateTable("items", ItemsDefinition(primaryOnGrpName, locale));
  }
  TDataEngine &Engine() { return engine_.Engine(); }
  std::unique_ptr<TDataCursor> OpenCursor() {
    auto cursor = std::make_unique<TDataCursor>(directory_);
    cursor->SetTableName("items");
    cursor->Open();
    return cursor;
  }

private:
  TTestEngine engine_;
  TDataSession &session_;
  TDataDirectory &directory_;
};

void Insert(TDataCursor &cursor, const TItem &item) {
  std::vector<std::uint8_t> image = cursor.InitNewRecord();
  WriteItem(cursor, image, item);
  cursor.InsertRecord(image);
}

// The Ids of the active order from first to last.
std::vector<std::int64_t> WalkIds(TDataCursor &cursor) {
  std::vector<std::int64_t> ids;
  std::vector<std::uint8_t> image(cursor.RecordSize());
  cursor.First();
  // The walk stops at the first code other than NEXORA_NONE, which ends it after the last record.
  while (cursor.Next(image.data()) == NEXORA_NONE) {
    // Natural order walks deleted records too.
    if (!cursor.View(image).Deleted()) {
      ids.push_back(IdOf(cursor, image));
    }
  }
  return ids;
}

// One search: the fields and the values (nothing for null).
struct TSearch {
  // Fields and Values are parallel. Partial applies only to the last field (see Matches), and 0
  // means whole values.
  std::vector<std::int16_t> Fields;
  std::vector<TFieldValue> Values;
  std::int16_t Partial = 0;
  bool CaseInsensitive = false;
};

// Starts from a zeroed image and writes only the searched fields.
std::vector<std::uint8_t> SearchImage(TDataCursor &cursor, const TSearch &search) {
  std::vector<std::uint8_t> image(cursor.RecordSize(), 0);
  for (std::size_t i = 0; i < search.Fields.size(); ++i) {
    WriteFieldValue(cursor.FieldDef(search.Fields[i]), image, search.Values[i], 0);
  }
  return image;
}

struct TLocated {
  bool Found = false;
  std::int64_t Id = 0;
  TRecordLocator::TLocatePath Path = TRecordLocator::TLocatePath::None;
};

// The through-filter flag is reset to false after each call, so later calls let the locator choose
// unless told otherwise. On a hit it also checks that the cursor stands on the copied record
// rather than on a crack.
TLocated Locate(TDataCursor &cursor, const TSearch &search, bool throughFilter = false) {
  const std::vector<std::uint8_t> image = SearchImage(cursor, search);
  std::vector<std::uint8_t> result(cursor.RecordSize(), 0);
  cursor.Locator().SetLocateThroughFilter(throughFilter);
  const bool found = cursor.Locator().LocateRecord(search.Fields, result, search.Partial, search.CaseInsensitive, image);
  cursor.Locator().SetLocateThroughFilter(false);
  TLocated located{found, found ? IdOf(cursor, result) : 0, cursor.Locator().LastLocatePath()};
  if (found) {
    // The cursor stands on the record it copied.
    EXPECT_EQ(IdOf(cursor, cursor.CurrentRecord()), located.Id);
    EXPECT_FALSE(cursor.Bof() || cursor.Eof());
  }
  return located;
}

std::string Upper(std::string text) {
  // Folds only ASCII a to z by subtracting 32; every other byte is unchanged, so the model never
  // folds accented letters.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return text;
}

// The brute-force model of one field's test.
bool FieldMatches(const TItem &item, std::int16_t field, const TFieldValue &value, std::int16_t partial,
                  bool caseInsensitive) {
  // A null search value matches only a null field. Otherwise both strings are folded, if asked,
  // then cut to partial characters: with partial 2, "Abq" and "Abz" both become "Ab" and match.
  const auto text = [&](const std::optional<std::string> &stored) {
    if (IsNull(value)) {
      return !stored.has_value();
    }
    if (!stored) {
      return false;
    }
    std::string a = *stored;
    std::string b = std::get<std::string>(value);
    if (caseInsensitive) {
      a = Upper(a);
      b = Upper(b);
    }
    if (partial > 0) {
      a = a.substr(0, static_cast<std::size_t>(partial));
      b = b.substr(0, static_cast<std::size_t>(partial));
    }
    return a == b;
  };
  switch (field) {
  case Id:
    return item.Id == std::get<std::int64_t>(value);
  case Grp:
    return IsNull(value) ? !item.Grp : item.Grp && *item.Grp == std::get<std::int64_t>(value);
  case Name:
    return text(item.Name);
  case City:
    return text(item.City);
  case Num:
    return item.Num == std::get<std::int64_t>(value);
  // Wide and Memo are not modelled; the random combinations never search them.
  default:
    return false;
  }
}

bool Matches(const TItem &item, const TSearch &search) {
  for (std::size_t i = 0; i < search.Fields.size(); ++i) {
    // Only the last field gets the partial length; earlier fields compare whole.
    const bool last = i + 1 == search.Fields.size();
    if (!FieldMatches(item, search.Fields[i], search.Values[i], last ? search.Partial : 0, search.CaseInsensitive)) {
      return false;
    }
  }
  return true;
}

// Any field other than Id, Grp, Name and City falls to Num.
TFieldValue ValueOf(const TItem &item, std::int16_t field) {
  switch (field) {
  case Id:
    return item.Id;
  case Grp:
    return item.Grp ? TFieldValue(*item.Grp) : TFieldValue();
  case Name:
    return item.Name ? TFieldValue(*item.Name) : TFieldValue();
  case City:
    return item.City ? TFieldValue(*item.City) : TFieldValue();
  default:
    return item.Num;
  }
}

// --- edge cases

class CursorLocate : public ::testing::Test {
protected:
  // Fill leaves the cursor at First, on the crack before the first record.
  void Fill(const std::vector<TItem> &items) {
    for (const TItem &item : items) {
      Insert(*cursor_, item);
    }
    cursor_->First();
  }

  TTempDir dir_;
  TItemsTable items_{dir_.File("")};
  std::unique_ptr<TDataCursor> cursor_ = items_.OpenCursor();
};

TEST_F(CursorLocate, TheFirstFieldOfATwoFieldPrimaryIndexFindsTheLowestSecondField) {
  TTempDir dir;
  TItemsTable items(dir.File(""), true);
  auto cursor = items.OpenCursor();
  Insert(*cursor, {1, 5, "x", "c", 30});
  Insert(*cursor, {2, 7, "y", "c", 10});
  Insert(*cursor, {3, 5, "z", "c", 20});
  Insert(*cursor, {4, 5, "w", "c", 40});
  cursor->SetIndexName("ByNum");
  // With the primary on (Grp, Num), index 0 answers a search on Grp alone. Grp 5 holds Nums 30, 20
  // and 40, so the lowest key is Num 20, which is Id 3.
  EXPECT_EQ(cursor->Locator().FindMatchingIndex(LocateIndexDef(std::vector<std::int16_t>{Grp}, false)), 0);
  const TLocated located = Locate(*cursor, {{Grp}, {std::int64_t{5}}});
  EXPECT_TRUE(located.Found);
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Index);
  EXPECT_EQ(located.Id, 3);
  // The cursor stands on it in its own order (ByNum): the next record has Num 30.
  std::vector<std::uint8_t> image(cursor->RecordSize());
  // The cursor stays in ByNum order, so after Num 20 comes Num 30, which is Id 1.
  ASSERT_EQ(cursor->Next(image.data()), NEXORA_NONE);
  EXPECT_EQ(IdOf(*cursor, image), 1);
  EXPECT_FALSE(Locate(*cursor, {{Grp}, {std::int64_t{6}}}).Found);
}

TEST_F(CursorLocate, AFieldThatBeginsNoIndexIsFoundThroughTheFilterInTheActiveOrder) {
  Fill({{1, 1, "b", "Rome", 50}, {2, 2, "a", "Oslo", 40}, {3, 3, "c", "Rome", 30}, {4, 4, "d", "Rome", 20}});
  // No index begins with Name followed by Grp, and ByNameCI does not answer a case-sensitive
  // search.
  EXPECT_FALSE(cursor_->Locator().FindMatchingIndex(LocateIndexDef(std::vector<std::int16_t>{Name, Grp}, false)));
  cursor_->SetIndexName("ByNum");
  // No index covers City then Num, so the filter walks ByNum order and the only Rome with Num 30
  // is Id 3.
  const TLocated byNum = Locate(*cursor_, {{City, Num}, {std::string("Rome"), std::int64_t{30}}});
  EXPECT_EQ(byNum.Path, TRecordLocator::TLocatePath::Filter);
  EXPECT_TRUE(byNum.Found);
  EXPECT_EQ(byNum.Id, 3);
  // Wide strings begin no index: the first Rome in Num order is Id 4.
  EXPECT_EQ(Locate(*cursor_, {{Wide}, {TFieldValue()}}).Id, 4);
}

TEST_F(CursorLocate, ARangeOnAnotherIndexMakesTheSearchUseTheFilter) {
  Fill({{1, 1, "a", "Rome", 50}, {2, 1, "b", "Rome", 40}, {3, 2, "c", "Rome", 30}, {4, 2, "d", "Rome", 20}});
  cursor_->SetIndexName("ByNum");
  std::vector<std::uint8_t> low(cursor_->RecordSize(), 0);
  std::vector<std::uint8_t> high(cursor_->RecordSize(), 0);
  WriteFieldValue(cursor_->FieldDef(Num), low, std::int64_t{25}, 0);
  WriteFieldValue(cursor_->FieldDef(Num), high, std::int64_t{45}, 0);
  cursor_->SetRange(false, low.data(), 1, high.data(), 1);
  // The range keeps Nums 25 to 45 in ByNum order: Id 3 (30) then Id 2 (40).
  EXPECT_EQ(WalkIds(*cursor_), (std::vector<std::int64_t>{3, 2}));
  const TLocated located = Locate(*cursor_, {{Grp}, {std::int64_t{1}}});
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Filter);
  EXPECT_TRUE(located.Found);
  // Id 1 also has Grp 1, but its Num 50 lies outside the range, so Id 2 is found.
  EXPECT_EQ(located.Id, 2);
  // Outside the range nothing is visible.
  EXPECT_FALSE(Locate(*cursor_, {{Num}, {std::int64_t{50}}}).Found);
  // Num 50 goes down the ByNum index but falls outside the range, so nothing is found and the
  // range stays set.
  EXPECT_EQ(cursor_->Locator().LastLocatePath(), TRecordLocator::TLocatePath::Index);
  EXPECT_TRUE(cursor_->RangeActive());
  EXPECT_EQ(cursor_->GetRecordCount(), 2);
}

TEST_F(CursorLocate, APartialSearchMatchesTheLeadingCharactersAndTakesTheFirstInTheIndex) {
  Fill({{1, 1, "Abc", "Paris", 1},
        {2, 1, "Abz", "Pamplona", 2},
        {3, 1, "Ab", "Perth", 3},
        {4, 1, "Ac", "Pa", 4},
        {5, 2, "Aba", "Lyon", 5}});
  // ByGrpName: Grp 1 and Name beginning with "Ab": the lowest is "Ab" itself.
  TLocated located = Locate(*cursor_, {{Grp, Name}, {std::int64_t{1}, std::string("Abq")}, 2});
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Index);
  // In Grp 1 the names beginning "Ab" are Abc (1), Abz (2) and Ab (3), and "Ab" sorts lowest, so
  // Id 3. Through the filter the primary order gives Id 1 first.
  EXPECT_EQ(located.Id, 3);
  EXPECT_EQ(Locate(*cursor_, {{Grp, Name}, {std::int64_t{1}, std::string("Abq")}, 2}, true).Id, 1);
  // A descending index: the first city beginning with "Pa" is the largest one.
  located = Locate(*cursor_, {{City}, {std::string("Pa")}, 2});
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Index);
  // Paris, Pamplona and Pa begin with "Pa", and in descending order Paris comes first, so Id 1.
  EXPECT_EQ(located.Id, 1);
  EXPECT_FALSE(Locate(*cursor_, {{City}, {std::string("Px")}, 2}).Found);
}

TEST_F(CursorLocate, ACaseInsensitiveSearchUsesOnlyACaseInsensitiveIndex) {
  Fill({{1, 1, "smith", "Rome", 1}, {2, 1, "SMITH", "Rome", 2}, {3, 1, "Smith", "Rome", 3}});
  const TIndexDef insensitive = LocateIndexDef(std::vector<std::int16_t>{Name}, true);
  const TIndexDef sensitive = LocateIndexDef(std::vector<std::int16_t>{Name}, false);
  // Only ByNameCI answers a case-insensitive search on Name; a case-sensitive one has no index.
  EXPECT_EQ(cursor_->Locator().FindMatchingIndex(insensitive), ByNameCI);
  EXPECT_FALSE(cursor_->Locator().FindMatchingIndex(sensitive));
  // Grp and Name, case-insensitive: ByGrpName is case-sensitive, so the filter answers.
  EXPECT_FALSE(cursor_->Locator().FindMatchingIndex(LocateIndexDef(std::vector<std::int16_t>{Grp, Name}, true)));
  // Through the filter in primary order, Id 1 ("smith") is the first case-insensitive match.
  TLocated located = Locate(*cursor_, {{Grp, Name}, {std::int64_t{1}, std::string("SMITH")}, 0, true});
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Filter);
  EXPECT_EQ(located.Id, 1);
  located = Locate(*cursor_, {{Grp, Name}, {std::int64_t{1}, std::string("SMITH")}, 0, false});
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Index);
  // ByGrpName matches "SMITH" exactly, so Id 2.
  EXPECT_EQ(located.Id, 2);
  located = Locate(*cursor_, {{Name}, {std::string("sMiTh")}, 0, true});
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Index);
  EXPECT_TRUE(located.Found);
  // A non-string search field ignores the flag: ByNum answers either way.
  EXPECT_EQ(cursor_->Locator().FindMatchingIndex(LocateIndexDef(std::vector<std::int16_t>{Num}, true)), ByNum);
  // A case-sensitive Name search has no index (ByNameCI folds case), so the filter finds "Smith",
  // Id 3.
  located = Locate(*cursor_, {{Name}, {std::string("Smith")}, 0, false});
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Filter);
  EXPECT_EQ(located.Id, 3);
}

TEST_F(CursorLocate, ANullSearchValueMatchesOnlyNullFields) {
  // Id 3 has Grp 0, not null, so a null Grp finds only Id 2 and a 0 finds only Id 3. No record has
  // both Grp and Name null.
  Fill({{1, 3, "a", "Rome", 1}, {2, std::nullopt, "b", "Rome", 2}, {3, 0, std::nullopt, "Rome", 3}});
  for (const bool filter : {false, true}) {
    EXPECT_EQ(Locate(*cursor_, {{Grp}, {TFieldValue()}}, filter).Id, 2);
    EXPECT_EQ(Locate(*cursor_, {{Grp}, {std::int64_t{0}}}, filter).Id, 3);
    EXPECT_EQ(Locate(*cursor_, {{Name}, {TFieldValue()}, 0, true}, filter).Id, 3);
    EXPECT_EQ(Locate(*cursor_, {{Grp, Name}, {TFieldValue(), TFieldValue()}}, filter).Found, false);
  }
}

TEST_F(CursorLocate, AFailedSearchLeavesTheCursorOnItsRecord) {
  std::vector<TItem> items;
  for (std::int64_t id = 1; id <= 50; ++id) {
    // Grp is id % 5 and Num is 100 - id, so Grp 9 and Num 7 exist nowhere, and the name "n3" has
    // Grp 3, not 4.
    items.push_back({id, id % 5, "n" + std::to_string(id), "c", 100 - id});
  }
  Fill(items);
  cursor_->SetIndexName("ByGrpName");
  ASSERT_TRUE(cursor_->SetRecNo(17));
  const std::vector<std::uint8_t> before(cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end());
  const std::vector<std::uint8_t> bookmark = cursor_->GetBookmark();
  const std::vector<TSearch> misses = {{{Grp}, {std::int64_t{9}}},
                                       {{Num}, {std::int64_t{7}}},
                                       {{City}, {std::string("d")}},
                                       {{Name, Grp}, {std::string("n3"), std::int64_t{4}}},
                                       {{Grp, Name}, {std::int64_t{2}, std::string("x")}, 1}};
  for (const TSearch &miss : misses) {
    for (const bool filter : {false, true}) {
      EXPECT_FALSE(Locate(*cursor_, miss, filter).Found);
      // After every miss, by either path, the current record, bookmark, record number and active
      // index are all unchanged.
      EXPECT_EQ(std::vector<std::uint8_t>(cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end()), before);
      EXPECT_EQ(cursor_->GetBookmark(), bookmark);
      EXPECT_EQ(cursor_->GetRecNo(), 17);
      EXPECT_EQ(cursor_->IndexName(), "ByGrpName");
    }
  }
  // On the crack before the first record it stays there: Next gives the first.
  cursor_->First();
  EXPECT_FALSE(Locate(*cursor_, misses[0]).Found);
  EXPECT_FALSE(Locate(*cursor_, misses[2], true).Found);
  EXPECT_TRUE(cursor_->Bof());
  std::vector<std::uint8_t> image(cursor_->RecordSize());
  ASSERT_EQ(cursor_->Next(image.data()), NEXORA_NONE);
  // ByGrpName's first key is Grp 0 with the lowest name. Among n5, n10 up to n50 the string "n10"
  // sorts first, so Id 10.
  EXPECT_EQ(IdOf(*cursor_, image), 10);
}

TEST(CursorLocateCollation, APartialSearchUnderACollationFindsMatchesThatDoNotSortTogether) {
  TTempDir dir;
  TItemsTable items(dir.File(""), false, 1033);
  auto cursor = items.OpenCursor();
  // Collated with the case only as a last resort, "Aba" sorts between "ab" and "abz": the
  // lowest key from "ab" on is no match, the match lies beyond it.
  Insert(*cursor, {1, 1, "Aba", "Rome", 1});
  Insert(*cursor, {2, 1, "abz", "Rome", 2});
  cursor->SetIndexName("ByGrpName");
  // The walk confirms that this collation puts "Aba" before "abz".
  EXPECT_EQ(WalkIds(*cursor), (std::vector<std::int64_t>{1, 2}));
  const TLocated located = Locate(*cursor, {{Grp, Name}, {std::int64_t{1}, std::string("ab")}, 2});
  EXPECT_EQ(located.Path, TRecordLocator::TLocatePath::Filter);
  EXPECT_EQ(located.Id, 2);
  // Whole values still go down the index.
  EXPECT_EQ(Locate(*cursor, {{Grp, Name}, {std::int64_t{1}, std::string("abz")}}).Path,
            TRecordLocator::TLocatePath::Index);
}

TEST_F(CursorLocate, TheResultMayOverwriteTheSearchImage) {
  Fill({{1, 1, "a", "Rome", 5}, {2, 2, "b", "Oslo", 4}});
  for (const bool filter : {false, true}) {
    std::vector<std::uint8_t> image = SearchImage(*cursor_, {{City}, {std::string("Oslo")}});
    cursor_->Locator().SetLocateThroughFilter(filter);
    // The same buffer serves as search image and result, and still receives the found record
    // whole.
    ASSERT_TRUE(cursor_->Locator().LocateRecord(std::vector<std::int16_t>{City}, image, 0, false, image));
    EXPECT_EQ(image, std::vector<std::uint8_t>(cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end()));
    EXPECT_EQ(IdOf(*cursor_, image), 2);
  }
  cursor_->Locator().SetLocateThroughFilter(false);
}

// Accepts the items whose Id is not a multiple of three.
class TIdFilter : public TCursorFilter {
public:
  // Hides every Id divisible by 3, so 200 of the 300 items stay visible.
  bool Accepts(const TDataCursor &cursor, std::span<const std::uint8_t> image) override {
    return std::get<std::int64_t>(ReadFieldValue(cursor.FieldDef(Id), image)) % 3 != 0;
  }
};

TEST_F(CursorLocate, TheTemporaryFilterLeavesTheCursorsOwnFiltersAlone) {
  std::vector<TItem> items;
  for (std::int64_t id = 1; id <= 300; ++id) {
    items.push_back({id, id % 4, "n", "c" + std::to_string(id % 7), 1000 - id});
  }
  Fill(items);
  for (const std::uint8_t threshold : {std::uint8_t{1}, std::uint8_t{100}}) {
    // A threshold of 1 gives a bitmap and 100 gives a key list, as UsesKeyList confirms below.
    items_.Engine().Settings().TableFilterIndexThreshhold = threshold;
    cursor_->ClearFilters();
    cursor_->SetIndexName("ByNum");
    cursor_->AddFilter(std::make_shared<TIdFilter>());
    const bool keyList = cursor_->UsesKeyList();
    EXPECT_EQ(keyList, threshold == 100);
    const std::vector<std::int64_t> walk = WalkIds(*cursor_);
    EXPECT_EQ(walk.size(), 200U);
    cursor_->First();
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(cursor_->Next(), NEXORA_NONE);
    }
    for (const bool filter : {false, true}) {
      // Through ByCityDesc (ties by RecordID) the lowest Id, through the filter the first
      // in Num order (the highest Id), each among the Ids the cursor's filter shows.
      const TLocated located = Locate(*cursor_, {{City}, {std::string("c3")}}, filter);
      EXPECT_EQ(located.Path, filter ? TRecordLocator::TLocatePath::Filter : TRecordLocator::TLocatePath::Index);
      // "c3" means id % 7 == 3. Id 3 is hidden, so ByCityDesc gives Id 10. In Num order (Num =
      // 1000 - id) Id 297 comes first but is hidden, so the first visible is 290.
      EXPECT_EQ(located.Id, filter ? 290 : 10);
      // A record the cursor's filter hides is not found.
      EXPECT_FALSE(Locate(*cursor_, {{Id}, {std::int64_t{9}}}, filter).Found);
      // The forced filter and the index search leave the cursor's own filter, key-list choice,
      // count and walk unchanged.
      EXPECT_EQ(cursor_->UsesKeyList(), keyList);
      EXPECT_EQ(cursor_->GetRecordCount(), 200);
      EXPECT_EQ(WalkIds(*cursor_), walk);
    }
    // The cursor's position moves on from the found record in its own order.
    const TLocated located = Locate(*cursor_, {{Num}, {std::int64_t{1000 - 50}}});
    ASSERT_TRUE(located.Found);
    std::vector<std::uint8_t> image(cursor_->RecordSize());
    ASSERT_EQ(cursor_->Next(image.data()), NEXORA_NONE);
    // Num 950 is Id 50. Next in ByNum order is Num 951, Id 49, which the filter shows.
    EXPECT_EQ(IdOf(*cursor_, image), 49);
  }
}

TEST_F(CursorLocate, NaturalOrderStandsOnTheFoundRecord) {
  Fill({{1, 1, "a", "Rome", 5}, {2, 2, "b", "Oslo", 4}, {3, 3, "c", "Rome", 3}});
  cursor_->SetIndexNumber(TDataCursor::NaturalOrder);
  for (const bool filter : {false, true}) {
    const TLocated located = Locate(*cursor_, {{Num}, {std::int64_t{4}}}, filter);
    EXPECT_EQ(located.Id, 2);
    std::vector<std::uint8_t> image(cursor_->RecordSize());
    // In natural order, Next after Id 2 is Id 3, the next one inserted.
    ASSERT_EQ(cursor_->Next(image.data()), NEXORA_NONE);
    EXPECT_EQ(IdOf(*cursor_, image), 3);
  }
}

TEST_F(CursorLocate, CaseInsensitiveWideStringsMatchThroughTheFilter) {
  Fill({{1, 1, "a", "Rome", 5, u"Zoe"}, {2, 2, "b", "Oslo", 4, u"ZO\u00C9"}, {3, 3, "c", "Rome", 3, u"zo\u00E9"}});
  // A case-sensitive search finds only the exact string, Id 3. A case-insensitive one takes Id 2
  // first in primary order, since "Zoe" differs by its accent.
  EXPECT_EQ(Locate(*cursor_, {{Wide}, {std::u16string(u"zo\u00E9")}}).Id, 3);
  const TLocated located = Locate(*cursor_, {{Wide}, {std::u16string(u"zo\u00E9")}, 0, true});
  EXPECT_EQ(located.Id, 2);
  // Partial 2 compares "zO" and so matches "Zoe", Id 1, first.
  EXPECT_EQ(Locate(*cursor_, {{Wide}, {std::u16string(u"zOx")}, 2, true}).Id, 1);
}

TEST_F(CursorLocate, ReportsItsErrors) {
  Fill({{1, 1, "a", "Rome", 5}});
  std::vector<std::uint8_t> image(cursor_->RecordSize(), 0);
  std::vector<std::uint8_t> result(cursor_->RecordSize(), 0);
  const auto code = [&](std::vector<std::int16_t> fields, std::int16_t partial) {
    try {
      cursor_->Locator().LocateRecord(fields, result, partial, false, image);
    } catch (const ENEXORAEngineError &error) {
      return static_cast<int>(error.ErrorCode());
    }
    return 0;
  };
  // Errors raised: an empty field list, 129 fields, field 8 past the seven fields, field 0, and a
  // negative partial all give NEXORA_OUTOFRANGE. Partial 2 on a non-string last field (Num) does
  // too, and a memo field gives NEXORA_SEARCHCOLREQD.
  EXPECT_EQ(code({}, 0), NEXORA_OUTOFRANGE);
  EXPECT_EQ(code(std::vector<std::int16_t>(129, Id), 0), NEXORA_OUTOFRANGE);
  EXPECT_EQ(code({Id, 8}, 0), NEXORA_OUTOFRANGE);
  EXPECT_EQ(code({0}, 0), NEXORA_OUTOFRANGE);
  EXPECT_EQ(code({Memo}, 0), NEXORA_SEARCHCOLREQD);
  EXPECT_EQ(code({Name, Num}, 2), NEXORA_OUTOFRANGE);
  EXPECT_EQ(code({Name}, -1), NEXORA_OUTOFRANGE);
  EXPECT_EQ(code(std::vector<std::int16_t>(128, Num), 0), 0);
  // RecordID is a field too; no search image finds nothing.
  EXPECT_EQ(code({-1}, 0), 0);
  cursor_->First();
  // With an empty search image nothing is found, and a cursor on the crack before the first record
  // stays at Bof.
  EXPECT_FALSE(cursor_->Locator().LocateRecord(std::vector<std::int16_t>{Id}, result, 0, false, {}));
  EXPECT_TRUE(cursor_->Bof());
}

// --- randomised: both searches against a brute-force model

struct TRandomCase {
  const char *Name;
  std::uint8_t Threshold;
  // 0 compares bytes; another locale collates (ICU), where partial searches take the filter.
  std::uint32_t Locale;
};

class CursorLocateRandom : public ::testing::TestWithParam<TRandomCase> {};

TEST_P(CursorLocateRandom, IndexAndFilterAgreeWithTheModel) {
  TTempDir dir;
  TItemsTable table(dir.File(""), false, GetParam().Locale);
  table.Engine().Settings().TableFilterIndexThreshhold = GetParam().Threshold;
  auto cursor = table.OpenCursor();
  // A fixed seed makes every run draw the same table and searches.
  std::mt19937 random(20261212);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> names = {"ab", "Ab", "AB", "abc", "aBd", "b", "B", "ba", "Bab", "cab", "CAB", "c"};
  const std::vector<std::string> cities = {"Rome", "ROME", "Roma", "Oslo", "oslo", "Osaka", "Paris", "Pa"};
  constexpr std::int64_t Count = 3000;
  std::vector<TItem> items;
  std::vector<std::int64_t> nums(Count);
  // Num is a shuffled permutation of 1 to 3000, so every value is distinct, as the unique ByNum
  // index requires.
  std::iota(nums.begin(), nums.end(), 1);
  std::shuffle(nums.begin(), nums.end(), random);
  for (std::int64_t id = 1; id <= Count; ++id) {
    TItem item{id, std::nullopt, std::nullopt, std::nullopt, nums[static_cast<std::size_t>(id - 1)]};
    // Grp is null about one time in 10, Name one in 8 and City one in 12; each name gets one of
    // the suffixes a, b or c.
    if (pick(10) != 0) {
      item.Grp = pick(20);
    }
    if (pick(8) != 0) {
      item.Name = names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))] + std::string(1, 'a' + pick(3));
    }
    if (pick(12) != 0) {
      item.City = cities[static_cast<std::size_t>(pick(static_cast<int>(cities.size())))];
    }
    items.push_back(item);
    Insert(*cursor, item);
  }
  // Delete a few so that physical and live records differ.
  for (std::int64_t id : {7, 500, 2999}) {
    TSearch search{{Id}, {id}};
    ASSERT_TRUE(Locate(*cursor, search).Found);
    cursor->DeleteRecord(std::vector<std::uint8_t>(cursor->CurrentRecord().begin(), cursor->CurrentRecord().end()));
    items.erase(std::find_if(items.begin(), items.end(), [&](const TItem &item) { return item.Id == id; }));
  }
  // Built after the erasures and never changed later, so the pointers into items stay valid.
  std::map<std::int64_t, const TItem *> byId;
  for (const TItem &item : items) {
    byId[item.Id] = &item;
  }
  // Every order's walk once.
  const std::vector<std::uint8_t> orders = {Primary, ByGrpName, ByNameCI, ByCityDesc, ByNum, TDataCursor::NaturalOrder};
  std::map<std::uint8_t, std::vector<std::int64_t>> walks;
  // Each order is walked once and must list every live item, deleted ones excluded.
  for (const std::uint8_t order : orders) {
    cursor->SetIndexNumber(order);
    walks[order] = WalkIds(*cursor);
    ASSERT_EQ(walks[order].size(), items.size());
  }
  // Returns the first Id in that order's walk that the model matches. 0 means no match, which
  // cannot be confused with an Id because Ids start at 1.
  const auto firstIn = [&](std::uint8_t order, const TSearch &search) -> std::int64_t {
    for (const std::int64_t id : walks[order]) {
      if (Matches(*byId[id], search)) {
        return id;
      }
    }
    return 0;
  };
  struct TCombination {
    std::vector<std::int16_t> Fields;
    bool Partial;
    bool CaseInsensitive;
  };
  const std::vector<TCombination> combinations = {
      {{Grp}, false, false},       {{Grp, Name}, false, false}, {{Grp, Name}, true, false}, {{Name}, false, true},
      {{Name}, true, true},        {{Name}, false, false},      {{Name}, true, false},      {{City}, true, false},
      {{City}, false, true},       {{City}, false, false},      {{Num}, false, false},      {{Id}, false, false},
      {{Name, Grp}, false, false}, {{Grp, Name, City}, true, true}, {{City, Grp}, true, false}};
  int indexSearches = 0;
  int filterSearches = 0;
  int found = 0;
  for (int round = 0; round < 400; ++round) {
    const TCombination &combination = combinations[static_cast<std::size_t>(round) % combinations.size()];
    const std::uint8_t order = orders[static_cast<std::size_t>(pick(static_cast<int>(orders.size())))];
    cursor->SetIndexNumber(order);
    const TItem &model = items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
    TSearch search{combination.Fields, {}, 0, combination.CaseInsensitive};
    for (const std::int16_t field : combination.Fields) {
      TFieldValue value = ValueOf(model, field);
      // One value in three has its letters' case flipped at random, and one of those in four gets
      // "q" appended, so some searches miss.
      if (auto *text = std::get_if<std::string>(&value); text != nullptr && pick(3) == 0) {
        // Case differences, and now and then a value nobody has.
        std::transform(text->begin(), text->end(), text->begin(),
                       [&](char c) { return pick(2) == 0 ? static_cast<char>(std::toupper(c)) : c; });
        if (pick(4) == 0) {
          *text += "q";
        }
      }
      search.Values.push_back(value);
    }
    // The partial length runs from 1 to the last value's length; a non-string last field keeps
    // Partial 0.
    if (combination.Partial) {
      if (const auto *text = std::get_if<std::string>(&search.Values.back())) {
        search.Partial = static_cast<std::int16_t>(1 + pick(static_cast<int>(text->size())));
      }
    }
    // The position to come back to after a miss.
    ASSERT_TRUE(cursor->SetRecNo(1 + pick(100)) || order == TDataCursor::NaturalOrder);
    const std::vector<std::uint8_t> before(cursor->CurrentRecord().begin(), cursor->CurrentRecord().end());
    // The index the locator ought to choose is asked for before the search, to check the path it
    // reports.
    const std::optional<std::uint8_t> index =
        cursor->Locator().FindMatchingIndex(LocateIndexDef(search.Fields, search.CaseInsensitive));

    const TLocated chosen = Locate(*cursor, search);
    if (!chosen.Found) {
      EXPECT_EQ(std::vector<std::uint8_t>(cursor->CurrentRecord().begin(), cursor->CurrentRecord().end()), before);
    }
    const TLocated filtered = Locate(*cursor, search, true);
    if (!filtered.Found) {
      EXPECT_EQ(std::vector<std::uint8_t>(cursor->CurrentRecord().begin(), cursor->CurrentRecord().end()), before);
    }
    const std::int64_t expectedFilter = firstIn(order, search);
    SCOPED_TRACE("round " + std::to_string(round) + " order " + std::to_string(order));
    EXPECT_EQ(filtered.Path, TRecordLocator::TLocatePath::Filter);
    EXPECT_EQ(filtered.Found, expectedFilter != 0);
    EXPECT_EQ(filtered.Id, expectedFilter);
    // An index hit must equal the first match in that index's own walk, and it equals the filter's
    // answer only when that index is the active order.
    if (chosen.Path == TRecordLocator::TLocatePath::Index) {
      ASSERT_TRUE(index.has_value());
      ++indexSearches;
      EXPECT_EQ(chosen.Id, firstIn(*index, search));
      if (*index == order) {
        EXPECT_EQ(chosen.Id, filtered.Id);
      }
    } else {
      ++filterSearches;
      // Under a collation the strings sharing leading characters need not sort together:
      // a partial search takes the filter even where an index matches.
      EXPECT_TRUE(!index.has_value() || (search.Partial > 0 && GetParam().Locale != 0));
      EXPECT_EQ(chosen.Id, expectedFilter);
    }
    found += chosen.Found ? 1 : 0;
  }
  // The lower bounds make sure every case really takes both paths and mixes hits with misses;
  // found below 400 shows some searches miss.
  EXPECT_GT(indexSearches, GetParam().Locale == 0 ? 100 : 60);
  EXPECT_GT(filterSearches, 50);
  EXPECT_GT(found, 150);
  EXPECT_LT(found, 400);
}

// The cases are a threshold of 0 with byte comparison, a threshold of 100 with byte comparison,
// and a threshold of 1 under a collating locale.
INSTANTIATE_TEST_SUITE_P(Thresholds, CursorLocateRandom,
                         ::testing::Values(TRandomCase{"Bitmap", 0, 0}, TRandomCase{"KeyList", 100, 0},
                                           TRandomCase{"Collation", 1, 1033}),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
} // namespace nexora
