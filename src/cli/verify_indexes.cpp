/*
 * Checks the index file of a table after the record pass has filled the state's Live and
 * RecordIDs. TIndexVerifier walks each tree index from its root and copies every page before
 * inspecting it. In owners_ it records which tree, the text data root chain or the free list
 * claims each page; a page claimed twice is reported, and any page left unclaimed at the end is
 * reported lost. Tree leaf entries are compared with keys rebuilt from the live records, and the
 * text index with the words taken from its fields. Problems go to the state's report list, and an
 * engine error ends only the check that raised it.
 */
#include "cli/verify_indexes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/engine_error.h"
#include "platform/os/utf8_text.h"
#include "storage/index/index_file.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_values.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora::cli {

namespace {

using TKey = std::vector<std::uint8_t>;

// One page as the walk needs it, copied so that no page stays pinned across the walk.
struct TPageCopy {
  TPageKind Kind = TPageKind::Leaf;
  std::int32_t Previous = 0;
  std::int32_t Next = 0;
  std::vector<TKey> Keys;
  // Per entry: for a leaf the physical record number, for a branch the child page; Counts holds
  // the branch's stored key count of that child.
  std::vector<std::int32_t> Pointers;
  std::vector<std::int32_t> Counts;
};

// The result of walking one subtree: Whole is false once a problem has been reported below, and
// Count and FirstKey, the leaf entries beneath and the first key met, are then not used.
struct TSubtree {
  bool Whole = false;
  std::int64_t Count = 0;
  TKey FirstKey;
};

// Who holds each page: 0 none, 1 + slot for a tree or the text parameters, FreeOwner.
constexpr std::int32_t FreeOwner = -1;

class TIndexVerifier {
public:
  // pages_ is the highest page number in use; owners_ is indexed by page number with element 0
  // unused, and keeps one element even when the file has no pages.
  explicit TIndexVerifier(TVerifyState &state)
      : state_(state), index_(state.Table.IndexFile()), pages_(index_.NextPageNumber() - 1),
        owners_(static_cast<std::size_t>(std::max(pages_, 0)) + 1, 0) {}

  // The order matters: every tree and the text index claim their pages first, so the free list can
  // name the owner of a page it wrongly holds, and only pages nobody claimed are reported lost.
  void Run() {
    for (std::int32_t slot = 0; slot <= index_.SecondaryCount(); ++slot) {
      Guarded([&] { VerifyTree(slot); });
    }
    Guarded([&] { VerifyTextIndex(); });
    // An engine error in the free list walk is not guarded here; it ends the run in VerifyIndexes
    // and skips the lost page report.
    VerifyFreePages();
    for (std::int32_t p = 1; p <= pages_; ++p) {
      if (owners_[p] == 0) {
        state_.Report("Lost index page # " + std::to_string(p) + " in neither an index nor the free list");
      }
    }
  }

private:
  // Runs one index's check; an engine error ends that check only, reported with the index.
  template <typename TCheck> void Guarded(TCheck check) {
    // Each check sets name_ first, so the report names the index that was being checked.
    try {
      check();
    } catch (const ENEXORAEngineError &error) {
      state_.Report("Index " + name_ + ": " + error.what());
    }
  }

  std::string IndexName(std::int32_t slot) const {
    return slot == PrimaryIndexSlot ? std::string("Primary") : Windows1252ToUtf8(index_.IndexDef(slot).Name());
  }
  bool IsValidPage(std::int32_t p) const { return p >= 1 && p <= pages_; }
  std::string PageText(std::int32_t p) const { return "index page # " + std::to_string(p) + " of index " + name_; }

  // The page is pinned only while its entries are copied and is released before the walk goes on,
  // so recursion down a deep tree never keeps pages pinned.
  TPageCopy CopyPage(std::int32_t slot, std::int32_t p) {
    TPage *page = index_.PinPage(TChangeCheck::None, slot, p);
    TPageCopy copy;
    copy.Kind = page->Kind();
    copy.Previous = page->Previous();
    copy.Next = page->Next();
    const auto keyLength = static_cast<std::size_t>(page->Geometry().KeyLength);
    for (std::int32_t i = 0; i < page->EntryCount(); ++i) {
      copy.Keys.emplace_back(page->Key(i), page->Key(i) + keyLength);
      copy.Pointers.push_back(page->Pointer(i));
      copy.Counts.push_back(page->SubtreeCount(i));
    }
    index_.ReleaseBuffer(page);
    return copy;
  }

  // Walks the tree of one slot: structure, order, and the leaf entries through onLeafEntry.
  template <typename TOnLeafEntry>
  bool WalkTree(std::int32_t slot, const TKeyLayout &layout, TOnLeafEntry onLeafEntry) {
    // The per-walk state is reset because one verifier walks every slot in turn; a leftover
    // lastKey_ would make the first key of the next tree compare against the previous tree.
    levels_.clear();
    links_.clear();
    lastKey_.clear();
    const std::int32_t root = index_.Root(slot);
    // A root of 0 is an empty tree: it passes, and VerifyTree then reports every live record as
    // missing.
    if (root == 0) {
      return true;
    }
    if (!Walk(slot, layout, root, 0, onLeafEntry).Whole) {
      return false;
    }
    // levels_ lists each level's pages in visiting order, which is key order, so each page's
    // Previous must be its left neighbour and Next its right one, with 0 at both ends; e.g. level
    // [4, 9, 12] needs page 9 to link back to 4 and on to 12.
    for (const std::vector<std::int32_t> &level : levels_) {
      for (std::size_t i = 0; i < level.size(); ++i) {
        const auto &[previous, next] = links_[level[i]];
        if (previous != (i == 0 ? 0 : level[i - 1]) || next != (i + 1 == level.size() ? 0 : level[i + 1])) {
          state_.Report("Invalid page chain at " + PageText(level[i]));
          return false;
        }
      }
    }
    return true;
  }

  template <typename TOnLeafEntry>
  TSubtree Walk(std::int32_t slot, const TKeyLayout &layout, std::int32_t p, std::size_t depth,
                TOnLeafEntry &onLeafEntry) {
    // Bounds the recursion on a corrupt tree whose branches keep pointing to fresh pages.
    if (depth >= static_cast<std::size_t>(MaxTreeDepth)) {
      state_.Report("Index " + name_ + " deeper than " + std::to_string(MaxTreeDepth) + " pages");
      return {};
    }
    if (!IsValidPage(p)) {
      state_.Report("Invalid page pointer " + std::to_string(p) + " in index " + name_);
      return {};
    }
    // A page already owned was reached earlier in this tree or by an earlier tree; this check also
    // breaks any loop among branch pointers.
    if (owners_[p] != 0) {
      state_.Report("Index page # " + std::to_string(p) + " reached twice, in index " + name_);
      return {};
    }
    // The page is claimed before its checks, so a page that fails them is not also reported lost.
    owners_[p] = slot + 1;
    const TPageCopy page = CopyPage(slot, p);
    const bool root = depth == 0;
    const bool leaf = page.Kind == TPageKind::Leaf || page.Kind == TPageKind::RootLeaf;
    const bool rootKind = page.Kind == TPageKind::RootLeaf || page.Kind == TPageKind::RootBranch;
    // Only the depth-0 page may have a root kind, and it must have one; a raw page or a page with
    // no entries is never accepted in a tree.
    if (rootKind != root || page.Kind == TPageKind::Raw || page.Keys.empty()) {
      state_.Report("Invalid page kind or key count at " + PageText(p));
      return {};
    }
    if (levels_.size() <= depth) {
      levels_.resize(depth + 1);
    }
    levels_[depth].push_back(p);
    links_[p] = {page.Previous, page.Next};
    TSubtree subtree{true, 0, page.Keys.front()};
    for (std::size_t i = 0; i < page.Keys.size(); ++i) {
      if (leaf) {
        // lastKey_ carries over from leaf to leaf, so keys must rise strictly across the whole
        // tree, not only within one page; an equal key counts as out of order.
        if (!lastKey_.empty() && CompareKeys(layout, lastKey_.data(), page.Keys[i].data(), layout.KeyLength) >= 0) {
          state_.Report("Keys out of order at " + PageText(p));
          return {};
        }
        lastKey_ = page.Keys[i];
        onLeafEntry(p, page.Keys[i], page.Pointers[i]);
        ++subtree.Count;
        continue;
      }
      const TSubtree child = Walk(slot, layout, page.Pointers[i], depth + 1, onLeafEntry);
      if (!child.Whole) {
        return {};
      }
      // Text index branches are not checked against their stored counts; every other tree must
      // store the exact number of leaf entries below each child.
      if (!layout.FullText && child.Count != page.Counts[i]) {
        state_.Report("Invalid subtree key count at " + PageText(p));
        return {};
      }
      // Each branch key must equal the first key of its child subtree, byte for byte.
      if (child.FirstKey != page.Keys[i]) {
        state_.Report("Invalid branch key at " + PageText(p));
        return {};
      }
      subtree.Count += child.Count;
    }
    return subtree;
  }

  // Record numbers outside 1 to the record count are rejected before Live is indexed.
  bool IsLiveRecord(std::int32_t n) const { return n >= 1 && n <= state_.RecordsInFile() && state_.Live[n]; }

  void VerifyTree(std::int32_t slot) {
    name_ = IndexName(slot);
    const TKeyLayout layout = index_.KeyLayout(slot);
    TDataFile &data = state_.Table.DataFile();
    // listed marks each record met in a leaf, so a second leaf entry for the same record is
    // reported as listed twice.
    std::vector<bool> listed(state_.Live.size(), false);
    TKey expected(static_cast<std::size_t>(layout.KeyLength));
    std::int64_t keys = 0;
    std::int32_t wrong = 0;
    const auto onLeafEntry = [&](std::int32_t p, const TKey &key, std::int32_t record) {
      ++keys;
      if (!IsLiveRecord(record)) {
        state_.Report("Invalid record pointer " + std::to_string(record) + " at " + PageText(p));
        ++wrong;
        return;
      }
      if (listed[record]) {
        state_.Report(CapitalText(state_.RecordText(record)) + " listed twice in index " + name_);
        ++wrong;
        return;
      }
      listed[record] = true;
      // The key is rebuilt from the record's own image with this index's layout and compared byte
      // for byte with the stored one.
      BuildKey(layout, ReadRecordImage(data, record), expected.data());
      if (expected != key) {
        state_.Report("Key of index " + name_ + " does not match " + state_.RecordText(record));
        ++wrong;
      }
    };
    // After a broken walk the missing-record and count checks are skipped, since the leaves were
    // only partly seen.
    if (!WalkTree(slot, layout, onLeafEntry)) {
      return;
    }
    for (std::int32_t n = 1; n <= state_.RecordsInFile(); ++n) {
      if (state_.Live[n] && !listed[n]) {
        state_.Report(CapitalText(state_.RecordText(n)) + " missing from index " + name_);
      }
    }
    // keys counts every leaf entry, including those with bad record pointers or duplicates, so
    // such entries also make this count differ.
    if (keys != state_.LiveCount) {
      state_.Report("Index " + name_ + " leads to " + std::to_string(keys) + " records, the table holds " +
                    std::to_string(state_.LiveCount));
    }
  }

  // E.g. "physical record # 5 ..." starts a sentence as "Physical record # 5 ..."; the cast keeps
  // a byte above 127 from reaching toupper as a negative value.
  static std::string CapitalText(std::string text) {
    if (!text.empty()) {
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
  }

  // The words of one text-indexed field of a live record, as the writing cursor indexes them.
  std::string FieldText(const TFieldDef &field, const std::vector<std::uint8_t> &image) {
    // A non-BLOB field gives its text value, and an empty text when the value is not a string, as
    // when it is null.
    if (!FieldKindOf(field).Blob) {
      const TFieldValue value = ReadFieldValue(field, image);
      const auto *text = std::get_if<std::string>(&value);
      return text == nullptr ? std::string() : *text;
    }
    const std::span<const std::uint8_t> slot = FieldSlot(field, image);
    // The BLOB slot's first block and BLOB ID are read after its first byte; with no first block
    // or no open BLOB file the field's text is empty.
    const std::int32_t first = LoadLittleEndian<std::int32_t>(slot.data() + 1 + BlobSlotFirstBlockOffset);
    const std::int32_t blobID = LoadLittleEndian<std::int32_t>(slot.data() + 1 + BlobSlotBlobIDOffset);
    std::vector<std::uint8_t> value;
    if (first > 0 && state_.Table.BlobFile().IsOpen()) {
      state_.Table.BlobFile().ReadValue(TChangeCheck::None, first, blobID, field.CompressionLevel(), value);
    }
    return std::string(value.begin(), value.end());
  }

  void VerifyTextIndex() {
    name_ = std::string(TextIndexName);
    const TIndexDef &def = index_.IndexDef(TextIndexSlot);
    const std::uint32_t locale = state_.Table.DataFile().GetLocaleId();
    // The text layout depends on the data file's locale, which also goes into every rebuilt key
    // below.
    const TKeyLayout layout = TKeyLayout::ForTextIndex(locale);
    std::set<std::pair<TKey, std::int32_t>> found;
    const auto onLeafEntry = [&](std::int32_t, const TKey &key, std::int32_t record) { found.emplace(key, record); };
    const bool whole = WalkTree(TextIndexSlot, layout, onLeafEntry);
    // The data root chain is claimed for the text index even when its tree is broken, so its pages
    // are not reported lost; the walk stops at the first invalid or already owned page.
    for (std::int32_t p = index_.DataRoot(TextIndexSlot); p != 0;) {
      if (!IsValidPage(p) || owners_[p] != 0) {
        state_.Report("Invalid data root page chain at " + PageText(p));
        break;
      }
      owners_[p] = TextIndexSlot + 1;
      TPage *page = index_.PinRawPage(p);
      const std::int32_t next = page->Next();
      index_.ReleaseBuffer(page);
      p = next;
    }
    if (!whole) {
      return;
    }
    const TTextIndexParams params = index_.ReadTextIndexParams();
    TDataFile &data = state_.Table.DataFile();
    std::set<std::pair<TKey, std::int32_t>> expected;
    TKey key(TextKeyLength);
    // The whole scan is skipped when the text index has no fields, which leaves expected empty.
    for (std::int32_t n = 1; n <= state_.RecordsInFile() && def.FieldCount() > 0; ++n) {
      if (!state_.Live[n]) {
        continue;
      }
      const std::vector<std::uint8_t> image = ReadRecordImage(data, n);
      for (std::size_t i = 0; i < def.FieldCount(); ++i) {
        const std::int16_t number = def.FieldNumber(i);
        const TFieldDef &field = *data.GetFieldDef(number);
        for (const std::string &word : IndexedTextWords(state_.Table.Engine(), params, locale, state_.Table.TableName(),
                                                        field.Name(), FieldText(field, image))) {
          // Keys are built with the record's logical record ID, while the set pairs them with the
          // physical record number, as found does.
          BuildTextKey(locale, number, word, state_.RecordIDs[n], key.data());
          expected.emplace(key, n);
        }
      }
    }
    // reported keeps each record to one problem line; found is compared first, so a record with
    // both a stray and a missing word is reported only as holding a stray one.
    std::set<std::int32_t> reported;
    const auto reportRecord = [&](std::int32_t record, const std::string &what) {
      if (reported.insert(record).second) {
        state_.Report(
            what + " " +
            (IsLiveRecord(record) ? state_.RecordText(record) : "physical record # " + std::to_string(record)));
      }
    };
    for (const auto &[entryKey, record] : found) {
      if (!expected.contains({entryKey, record})) {
        reportRecord(record, "Index Sys Text holds a word that is not in");
      }
    }
    for (const auto &[entryKey, record] : expected) {
      if (!found.contains({entryKey, record})) {
        reportRecord(record, "Index Sys Text misses a word of");
      }
    }
  }

  void VerifyFreePages() {
    // The free list is walked after every owner has claimed its pages, so a page already owned is
    // named with its index.
    for (std::int32_t p = index_.FreePageHead(); p != 0;) {
      if (!IsValidPage(p)) {
        state_.Report("Invalid free index page pointer of " + std::to_string(p));
        return;
      }
      // FreeOwner on a page means the list has come back to a page it already passed.
      if (owners_[p] == FreeOwner) {
        state_.Report("Recursive free index page pointer at index page # " + std::to_string(p));
        return;
      }
      if (owners_[p] != 0) {
        state_.Report("Free index page list holds index page # " + std::to_string(p) + " of index " +
                      (owners_[p] == TextIndexSlot + 1 ? std::string(TextIndexName) : IndexName(owners_[p] - 1)));
        return;
      }
      owners_[p] = FreeOwner;
      // A buffer that is not a TPage ends the list as if its next link were 0.
      TBuffer *buffer = index_.GetBuffer(TChangeCheck::None, 0, p, false, TReadDirection::None);
      const auto *page = dynamic_cast<const TPage *>(buffer);
      const std::int32_t next = page == nullptr ? 0 : page->Next();
      index_.ReleaseBuffer(buffer);
      p = next;
    }
  }

  TVerifyState &state_;
  TIndexFile &index_;
  std::int32_t pages_;
  std::vector<std::int32_t> owners_;
  // The index being checked, used in report texts and by Guarded.
  std::string name_;
  // The walk in progress: pages per level in key order, each page's level links, the last key.
  std::vector<std::vector<std::int32_t>> levels_;
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> links_;
  TKey lastKey_;
};

} // namespace

// An engine error that escapes the per-index guards, as in the free list walk, ends the whole pass
// with one "Index file" report.
void VerifyIndexes(TVerifyState &state) {
  TIndexVerifier verifier(state);
  try {
    verifier.Run();
  } catch (const ENEXORAEngineError &error) {
    state.Report(std::string("Index file: ") + error.what());
  }
}

} // namespace nexora::cli
