// Adding keys: descent, page splits and root growth.
#include <algorithm>

#include "storage/btree/counted_tree.h"

namespace nexora {

// AfterEqual puts a duplicate key after its equal ones. Counts rise by one along the path, and an
// entry at slot 0 updates the separators above; then over-full pages are split from the leaf
// upward.
void TCountedTree::InsertKey(const std::uint8_t *key, std::int32_t recordNumber, TKeyPath &path) {
  if (file_.Root(indexNumber_) == 0) {
    // An empty index gets a root leaf holding just this key.
    CreateRoot(key, recordNumber, path);
    return;
  }
  TPathPins pins;
  Descend(key, TLeafSlot::AfterEqual, path, pins);
  AdjustPathCounts(path, pins, 1);
  const std::int32_t leaf = path.Depth - 1;
  pins[static_cast<std::size_t>(leaf)]->InsertEntry(path.Leaf().Slot, key, recordNumber);
  if (path.Leaf().Slot == 0) {
    PropagateFirstKey(path, pins, leaf);
  }
  SplitOverFull(path, pins);
}

void TCountedTree::CreateRoot(const std::uint8_t *key, std::int32_t recordNumber, TKeyPath &path) {
  const TPinnedPage root = Allocate();
  root->SetKind(TPageKind::RootLeaf);
  root->InsertEntry(0, key, recordNumber);
  file_.SetRoot(indexNumber_, root->Number());
  // The caller's path is left pointing at the new key.
  path.Depth = 1;
  path.At(0) = {root->Number(), 0};
}

// Stops at the first page that is not over-full. The path keeps following the inserted key: when a
// split of 9 leaves 5 entries on the left, slot 6 becomes slot 1 of the right page, and the
// parent's slot moves to the new entry that follows the left page's own.
void TCountedTree::SplitOverFull(TKeyPath &path, TPathPins &pins) {
  for (std::int32_t level = path.Depth - 1; level >= 0; --level) {
    TPage &page = *pins[static_cast<std::size_t>(level)];
    if (!page.IsOverFull()) {
      return;
    }
    const bool wasRoot = page.IsRoot();
    TPinnedPage right = Split(page);
    TKeyPathLevel &at = path.At(level);
    // EntryCount is read after Split, so it already includes any shifts made by BalanceBytes.
    const bool keyMoved = at.Slot >= page.EntryCount();
    if (keyMoved) {
      at = {right->Number(), at.Slot - page.EntryCount()};
    }
    if (wasRoot) {
      GrowRoot(page, *right, keyMoved, path);
      return;
    }
    TPage &parent = *pins[static_cast<std::size_t>(level - 1)];
    TKeyPathLevel &parentAt = path.At(level - 1);
    if (counted_) {
      parent.SetSubtreeCount(parentAt.Slot, Total(page));
    }
    parent.InsertEntry(parentAt.Slot + 1, right->Key(0), right->Number(), counted_ ? Total(*right) : 0);
    if (keyMoved) {
      ++parentAt.Slot;
    }
  }
}

// Moves the upper count/2 entries, 4 of 9, to a new right page linked between this page and its
// old next page. A root page becomes plain Leaf or Branch, because GrowRoot puts a new root above
// it.
TPinnedPage TCountedTree::Split(TPage &page) {
  // The page after this one on the level is pinned first: a damaged link stops the split
  // before anything changed.
  TPinnedPage after;
  if (page.Next() != 0) {
    after = PinSibling(page.Next(), page);
    if (after->Previous() != page.Number()) {
      file_.RaiseCorrupt();
    }
  }
  TPinnedPage right = Allocate();
  const TPageKind kind = page.IsLeaf() ? TPageKind::Leaf : TPageKind::Branch;
  page.SetKind(kind);
  right->SetKind(kind);
  const std::int32_t count = page.EntryCount();
  page.MoveEntries(*right, count - count / 2, count / 2, 0);
  right->SetPrevious(page.Number());
  right->SetNext(page.Next());
  if (page.Next() != 0) {
    after->SetPrevious(right->Number());
  }
  page.SetNext(right->Number());
  // Compressed entries differ in size, so an even count can still leave one side over its bytes.
  if (page.IsLeaf() && page.Geometry().Compression != icNone) {
    BalanceBytes(page, *right);
  }
  return right;
}

// Shifts the last entries of the left page to the front of the right page, then the first entries
// of the right page to the end of the left one, always keeping one entry on each side; a page
// still over-full after that is corruption.
void TCountedTree::BalanceBytes(TPage &left, TPage &right) {
  while (left.IsOverFull() && left.EntryCount() > 1) {
    left.MoveEntries(right, left.EntryCount() - 1, 1, 0);
  }
  while (right.IsOverFull() && right.EntryCount() > 1) {
    right.MoveEntries(left, 0, 1, left.EntryCount());
  }
  if (left.IsOverFull() || right.IsOverFull()) {
    file_.RaiseCorrupt();
  }
}

// The path array holds MaxTreeDepth levels, so a tree already at that depth cannot grow.
void TCountedTree::GrowRoot(TPage &left, TPage &right, bool keyMoved, TKeyPath &path) {
  if (path.Depth == MaxTreeDepth) {
    file_.RaiseCorrupt();
  }
  const TPinnedPage root = Allocate();
  root->SetKind(TPageKind::RootBranch);
  root->InsertEntry(0, left.Key(0), left.Number(), counted_ ? Total(left) : 0);
  root->InsertEntry(1, right.Key(0), right.Number(), counted_ ? Total(right) : 0);
  file_.SetRoot(indexNumber_, root->Number());
  // The ranges overlap, so copy_backward shifts every level down by one without overwriting any;
  // level 0 then names the new root, at slot 1 when the key went to the right page.
  std::copy_backward(path.Levels.begin(), path.Levels.begin() + path.Depth, path.Levels.begin() + path.Depth + 1);
  path.At(0) = {root->Number(), keyMoved ? 1 : 0};
  ++path.Depth;
}

} // namespace nexora
