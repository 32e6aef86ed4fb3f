// The cursor's position as one value, and the places where the cursor relies on it
// holding more than the move it made last.
#include <gtest/gtest.h>

#include <array>

#include "cursor/cursor_position.h"
#include "cursor/cursor_test_support.h"

namespace nexora {
namespace {

using testing::Insert;
using testing::ReadPerson;
using testing::TPeopleTable;
using testing::TTempDir;

constexpr std::array<std::uint8_t, 4> Key{7, 8, 9, 10};

// A position on key Key (ordinal 5, leaf 3, slot 2, record 17) that once stood on
// physical record 4 in natural order.
TCursorPosition OnKey() {
  TCursorPosition position;
  position.SetKeyLength(Key.size());
  position.StandOnRecord(4);
  position.StandOnKey(5, 3, 2, Key.data(), 17);
  position.SetEnds(false, false);
  return position;
}

std::vector<std::uint8_t> Bookmark(const TCursorPosition &position, bool natural, std::size_t size) {
  std::vector<std::uint8_t> bookmark(size, 0xEE);
  position.WriteBookmark(bookmark, natural);
  return bookmark;
}

TEST(CursorPositionValue, RecordNumbersAndBookmarksFollowTheOrder) {
  struct TCase {
    const char *Name;
    void (*Change)(TCursorPosition &);
    std::int32_t IndexRecord;
    std::int32_t NaturalRecord;
    std::vector<std::uint8_t> IndexBookmark;
    bool Bof;
    bool Eof;
  };
  const TCase cases[] = {
      {"on a key", [](TCursorPosition &) {}, 17, 4, {7, 8, 9, 10}, false, false},
      // Natural order has no ordinal: in index order that is no position.
      {"on a record in natural order", [](TCursorPosition &p) { p.StandOnRecord(9); }, 0, 9, {0, 0, 0, 0}, false,
       false},
      // A record written in index order: the key stays, natural order starts from it.
      {"physical number noted", [](TCursorPosition &p) { p.SetPhysical(12); }, 17, 12, {7, 8, 9, 10}, false, false},
      {"no records", [](TCursorPosition &p) { p.SetNone(); }, 0, 0, {0, 0, 0, 0}, true, true},
      {"past the end", [](TCursorPosition &p) { p.SetEof(true); }, 17, 4, {7, 8, 9, 10}, false, true},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Name);
    TCursorPosition position = OnKey();
    test.Change(position);
    EXPECT_EQ(position.RecordNumber(false), test.IndexRecord);
    EXPECT_EQ(position.RecordNumber(true), test.NaturalRecord);
    EXPECT_EQ(Bookmark(position, false, Key.size()), test.IndexBookmark);
    std::vector<std::uint8_t> natural(4);
    StoreLittleEndian<std::int32_t>(natural.data(), test.NaturalRecord);
    EXPECT_EQ(Bookmark(position, true, 4), natural);
    EXPECT_EQ(position.Bof(), test.Bof);
    EXPECT_EQ(position.Eof(), test.Eof);
    EXPECT_EQ(position.Key().size(), Key.size());
  }
}

TEST(CursorPositionValue, ACopyTakenBeforeMovesRestoresEveryPart) {
  TCursorPosition position = OnKey();
  position.SetKeyListPosition(6);
  const TCursorPosition saved = position;
  const std::array<std::uint8_t, 4> other{1, 1, 1, 1};
  position.StandOnKey(40, 11, 7, other.data(), 90);
  position.SetKeyListPosition(2);
  position.SetEnds(true, false);
  position = saved;
  EXPECT_EQ(position.Ordinal(), 5);
  EXPECT_EQ(position.LeafPage(), 3);
  EXPECT_EQ(position.Slot(), 2);
  EXPECT_EQ(position.KeyRecordNumber(), 17);
  EXPECT_EQ(position.Physical(), 4);
  EXPECT_EQ(position.KeyListPosition(), 6);
  EXPECT_EQ(position.Key(), std::vector<std::uint8_t>(Key.begin(), Key.end()));
  EXPECT_FALSE(position.Bof());
  // A shorter bookmark takes the key's leading bytes.
  EXPECT_EQ(Bookmark(position, false, 2), (std::vector<std::uint8_t>{7, 8}));
}

TEST(CursorPosition, ARecordInsertedInIndexOrderIsWhereNaturalOrderStarts) {
  TTempDir dir;
  TPeopleTable people(dir.File(""));
  auto cursor = people.OpenCursor();
  for (const std::int64_t id : {3, 1, 2}) {
    Insert(*cursor, {id, 100 - id, "n", ""});
  }
  // Physical record 3 holds Id 2, where the last insert left natural order's number; the
  // primary index then moves to Id 1 (record 2).
  ASSERT_TRUE(cursor->SetRecNo(1));
  EXPECT_EQ(ReadPerson(*cursor, cursor->CurrentRecord()).Id, 1);
  std::vector<std::uint8_t> image = cursor->InitNewRecord();
  testing::WritePerson(*cursor, image, {4, 96, "n", ""});
  cursor->InsertRecord(image);
  cursor->SetIndexNumber(TDataCursor::NaturalOrder);
  EXPECT_EQ(ReadPerson(*cursor, cursor->CurrentRecord()).Id, 4);
  EXPECT_EQ(cursor->GetBookmark(), (std::vector<std::uint8_t>{4, 0, 0, 0}));
}

} // namespace
} // namespace nexora
