/*
 * Implements the searching side of the counted tree: checked page pinning, key comparison, binary
 * search within a page, and the descent from the root that records the key path and, when asked,
 * sums subtree counts into an ordinal. Find, KeyAt and KeyCount read through path pages pinned
 * with these checks. AdjustPathCounts and PropagateFirstKey update branch entries after a leaf
 * changes, and they rely on the pins that Descend filled for the same path. ReplaceKey is
 * DeleteKey followed by InsertKey, so a missing old key raises 8965 before anything is inserted.
 */
#include "storage/btree/counted_tree.h"

#include <bit>
#include <cstring>
#include <limits>

#include "storage/cache/table_changed.h"

namespace nexora {

namespace {

// Eight or four key bytes as an integer ordered as the bytes are.
template <typename T> T LoadOrdered(const std::uint8_t *bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  // On little-endian hosts the bytes are swapped so that integer order equals memcmp order: bytes
  // 01 02 versus 02 01 load as 0x0102 and 0x0201, and 0x0102 < 0x0201, as memcmp has it.
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(T) == 8) {
      value = __builtin_bswap64(value);
    } else {
      value = __builtin_bswap32(value);
    }
  }
  return value;
}

// memcmp's order over length bytes, a word at a time, without the call.
int CompareBytewise(const std::uint8_t *a, const std::uint8_t *b, std::size_t length) {
  // Compares eight-byte words first, then at most one four-byte word, then single bytes: a 13-byte
  // key takes one word of each size and one byte.
  for (; length >= 8; length -= 8, a += 8, b += 8) {
    const auto x = LoadOrdered<std::uint64_t>(a);
    const auto y = LoadOrdered<std::uint64_t>(b);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  if (length >= 4) {
    const auto x = LoadOrdered<std::uint32_t>(a);
    const auto y = LoadOrdered<std::uint32_t>(b);
    if (x != y) {
      return x < y ? -1 : 1;
    }
    length -= 4;
    a += 4;
    b += 4;
  }
  for (; length > 0; --length, ++a, ++b) {
    if (*a != *b) {
      return *a < *b ? -1 : 1;
    }
  }
  return 0;
}

} // namespace

TCountedTree::TCountedTree(TIndexFile &file, std::int32_t indexNumber, TChangeCheck check)
    : file_(file), indexNumber_(indexNumber), check_(check), layout_(file.KeyLayout(indexNumber)),
      counted_(!file.PageGeometry(indexNumber).FullText), bytewise_(KeysCompareBytewise(layout_)) {}

// --- pages

TPinnedPage TCountedTree::Pin(std::int32_t n) {
  TPinnedPage page = file_.PinPage(check_, indexNumber_, n);
  // An empty pin means the table changed under the reader. With OnMiss the caller restarts its
  // walk; without a change check it can only be damage.
  if (!page) {
    if (check_ == TChangeCheck::OnMiss) {
      throw ETableChanged{};
    }
    file_.RaiseCorrupt();
  }
  return page;
}

TPinnedPage TCountedTree::PinPathPage(std::int32_t n, std::int32_t level) {
  TPinnedPage page = Pin(n);
  // The root flag must agree with the level, and an empty page cannot lie on a path because the
  // descent would have no slot to follow.
  if (page->IsRoot() != (level == 0) || page->EntryCount() == 0) {
    file_.RaiseCorrupt();
  }
  return page;
}

TPinnedPage TCountedTree::PinSibling(std::int32_t n, const TPage &page) {
  TPinnedPage sibling = Pin(n);
  // A sibling of another kind, or the page linked to itself, means the level links are broken.
  if (sibling->Kind() != page.Kind() || sibling->Number() == page.Number()) {
    file_.RaiseCorrupt();
  }
  return sibling;
}

TPinnedPage TCountedTree::Allocate() { return file_.AllocatePage(indexNumber_); }

void TCountedTree::Free(TPage &page) { file_.ReleasePage(page); }

std::int32_t TCountedTree::Total(const TPage &page) const {
  const std::int64_t total = page.SubtreeTotal();
  // Branch entries hold 32-bit counts, so a total that is negative or above INT32_MAX is damage.
  if (total < 0 || total > std::numeric_limits<std::int32_t>::max()) {
    file_.RaiseCorrupt();
  }
  return static_cast<std::int32_t>(total);
}

int TCountedTree::Compare(const std::uint8_t *a, const std::uint8_t *b) const {
  if (bytewise_) {
    return CompareBytewise(a, b, static_cast<std::size_t>(layout_.KeyLength));
  }
  return CompareKeys(layout_, a, b, layout_.KeyLength);
}

std::int32_t TCountedTree::UpperBound(const TPage &page, const std::uint8_t *key) const {
  std::int32_t low = 0;
  std::int32_t high = page.EntryCount();
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    // Over keys 10, 20, 20, 30 with key 20, UpperBound gives 3 and LowerBound gives 1.
    if (Compare(page.Key(middle), key) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::int32_t TCountedTree::LowerBound(const TPage &page, const std::uint8_t *key) const {
  std::int32_t low = 0;
  std::int32_t high = page.EntryCount();
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (Compare(page.Key(middle), key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// --- descent

std::int64_t TCountedTree::Descend(const std::uint8_t *key, TLeafSlot leafSlot, TKeyPath &path, TPathPins &pins,
                                   bool ordinal) {
  path.Clear();
  std::int32_t n = file_.Root(indexNumber_);
  std::int64_t before = 0;
  for (std::int32_t level = 0;; ++level) {
    // The depth limit stops a descent that is caught in looping child links.
    if (level == MaxTreeDepth) {
      file_.RaiseCorrupt();
    }
    TPinnedPage &pin = pins[static_cast<std::size_t>(level)];
    pin = PinPathPage(n, level);
    const TPage &page = *pin;
    path.Depth = level + 1;
    if (page.IsLeaf()) {
      // AfterEqual uses UpperBound so that an insert goes after any equal key.
      const std::int32_t slot = leafSlot == TLeafSlot::AfterEqual ? UpperBound(page, key) : LowerBound(page, key);
      path.At(level) = {n, slot};
      return before + slot;
    }
    // The last entry whose key is not greater; the first when the key is smaller than all.
    const std::int32_t slot = std::max(UpperBound(page, key) - 1, 0);
    // The counts of the entries left of the slot are the keys before it: with counts 5, 7, 4 and
    // slot 2, before grows by 12.
    for (std::int32_t i = 0; ordinal && i < slot; ++i) {
      before += page.SubtreeCount(i);
    }
    path.At(level) = {n, slot};
    n = page.ChildPage(slot);
  }
}

void TCountedTree::AdjustPathCounts(const TKeyPath &path, TPathPins &pins, std::int32_t delta) {
  if (!counted_) {
    return;
  }
  // Checked first, so that damage leaves every count as it was.
  for (std::int32_t level = 0; level + 1 < path.Depth; ++level) {
    const std::int64_t count = pins[static_cast<std::size_t>(level)]->SubtreeCount(path.At(level).Slot);
    const std::int64_t adjusted = count + delta;
    // A count pushed below zero or past the 32-bit range can only come from inconsistent counts.
    if (adjusted < 0 || adjusted > std::numeric_limits<std::int32_t>::max()) {
      file_.RaiseCorrupt();
    }
  }
  for (std::int32_t level = 0; level + 1 < path.Depth; ++level) {
    TPage &page = *pins[static_cast<std::size_t>(level)];
    const std::int32_t slot = path.At(level).Slot;
    page.SetSubtreeCount(slot, page.SubtreeCount(slot) + delta);
  }
}

void TCountedTree::PropagateFirstKey(const TKeyPath &path, TPathPins &pins, std::int32_t level) {
  for (std::int32_t child = level; child > 0; --child) {
    const TPage &page = *pins[static_cast<std::size_t>(child)];
    TPage &parent = *pins[static_cast<std::size_t>(child - 1)];
    const std::int32_t slot = path.At(child - 1).Slot;
    // Stops once the parent already holds the key. After a change it continues only from slot 0,
    // because only a page's first entry appears in the grandparent.
    if (std::memcmp(parent.Key(slot), page.Key(0), static_cast<std::size_t>(layout_.KeyLength)) == 0) {
      return;
    }
    parent.SetKey(slot, page.Key(0));
    if (slot != 0) {
      return;
    }
  }
}

// --- searching

bool TCountedTree::KeyExists(const std::uint8_t *key, TKeyPath &path) { return Find(key, path).Exact; }

TTreeSearch TCountedTree::Find(const std::uint8_t *key, TKeyPath &path) {
  // An empty index gives the default search, not exact and ordinal 1, with a cleared path.
  if (file_.Root(indexNumber_) == 0) {
    path.Clear();
    return {};
  }
  TPathPins pins;
  const std::int64_t before = Descend(key, TLeafSlot::FirstNotLess, path, pins, true);
  const TPage &leaf = *pins[static_cast<std::size_t>(path.Depth - 1)];
  const std::int32_t slot = path.Leaf().Slot;
  // Before counts the keys ahead of the slot, so the ordinal is before + 1. The slot may be one
  // past the leaf's last entry, which makes the match false.
  return {.Exact = slot < leaf.EntryCount() && Compare(leaf.Key(slot), key) == 0, .Ordinal = before + 1};
}

std::optional<std::int32_t> TCountedTree::KeyAt(std::int64_t ordinal, TKeyPath &path, std::uint8_t *key) {
  path.Clear();
  // Pins the root to read its total, so an out-of-range ordinal costs one page read.
  if (ordinal < 1 || ordinal > KeyCount()) {
    return std::nullopt;
  }
  std::int32_t n = file_.Root(indexNumber_);
  std::int64_t remaining = ordinal;
  for (std::int32_t level = 0;; ++level) {
    if (level == MaxTreeDepth) {
      file_.RaiseCorrupt();
    }
    const TPinnedPage page = PinPathPage(n, level);
    path.Depth = level + 1;
    if (page->IsLeaf()) {
      // A remainder larger than the leaf means the parents' counts disagree with the leaf.
      if (remaining > page->EntryCount()) {
        file_.RaiseCorrupt();
      }
      const auto slot = static_cast<std::int32_t>(remaining - 1);
      path.At(level) = {n, slot};
      if (key != nullptr) {
        std::memcpy(key, page->Key(slot), static_cast<std::size_t>(layout_.KeyLength));
      }
      return page->RecordNumber(slot);
    }
    // The entry whose subtree holds the ordinal.
    std::int32_t slot = 0;
    // Subtracts each subtree count until the remainder fits: with counts 5, 7, 4 and ordinal 9,
    // slot 0 leaves 4, and 4 ≤ 7 selects slot 1.
    for (; slot < page->EntryCount(); ++slot) {
      const std::int32_t count = page->SubtreeCount(slot);
      if (count < 0) {
        file_.RaiseCorrupt();
      }
      if (remaining <= count) {
        break;
      }
      remaining -= count;
    }
    // Running off the page means the counts add up to less than the ordinal that the root's total
    // allowed.
    if (slot == page->EntryCount()) {
      file_.RaiseCorrupt();
    }
    path.At(level) = {n, slot};
    n = page->ChildPage(slot);
  }
}

std::int64_t TCountedTree::KeyCount() {
  const std::int32_t root = file_.Root(indexNumber_);
  return root == 0 ? 0 : PinPathPage(root, 0)->SubtreeTotal();
}

void TCountedTree::ReplaceKey(const std::uint8_t *oldKey, const std::uint8_t *newKey, std::int32_t recordNumber,
                              TKeyPath &path) {
  // The delete clears the path, and the insert then rebuilds it on the new key.
  DeleteKey(oldKey, path);
  InsertKey(newKey, recordNumber, path);
}

} // namespace nexora
