/*
 * Checks every index of a table's index file against itself and against the live records found by
 * the record pass. TIndexVerifier walks each tree slot and then the text index, recording in
 * owners_ which index first claimed each page. It then follows the free page list and reports any
 * page nobody claimed. The recursive Walk copies each page and checks its kind, key order, subtree
 * counts and branch keys. It hands each leaf entry to a per-index callback that compares the entry
 * with the records. Each index's check runs inside Guarded, so an engine error stops only that
 * index.
 */
#include "verify/verify_indexes.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/engine_error.h"
#include "platform/os/unicode_text.h"
#include "storage/index/index_file.h"
#include "storage/record/field_catalogue.h"

namespace nexora {

namespace {

using TKey = std::vector<std::uint8_t>;

// One page as the walk needs it, copied so that no page stays pinned across the walk.
struct TPageCopy {
  TPageKind Kind = TPageKind::Leaf;
  std::int32_t Previous = 0;
  std::int32_t Next = 0;
  std::vector<TKey> Keys;
  std::vector<std::int32_t> Pointers;
  std::vector<std::int32_t> Counts;
};

// What a walked subtree returns to its parent. Whole is false once any problem was reported below,
// and every caller then stops. Count is the number of leaf entries. FirstKey is the first key of
// the subtree's first page, which the parent's branch entry must equal.
struct TSubtree {
  bool Whole = false;
  std::int64_t Count = 0;
  TKey FirstKey;
};

// Who holds each page: 0 none, 1 + slot for a tree or the text parameters, FreeOwner.
constexpr std::int32_t FreeOwner = -1;

// Upper-cases only the first byte, so a record text such as "physical record # 5 ..." can start a
// sentence. An empty text comes back unchanged.
std::string CapitalText(std::string text) {
  if (!text.empty()) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  return text;
}

class TIndexVerifier {
public:
  // pages_ is the highest page number, the next page number minus one. owners_ holds one entry per
  // page plus an unused element 0. When the count is negative, max clamps it to 0, so owners_
  // keeps size 1.
  explicit TIndexVerifier(TVerifyPass &pass)
      : pass_(pass), index_(pass.Table().IndexFile()), pages_(index_.NextPageNumber() - 1),
        owners_(static_cast<std::size_t>(std::max(pages_, 0)) + 1, 0) {}

  // The order matters. Trees and the text index must claim their pages before VerifyFreePages,
  // because that step reports free pages an index already holds. The lost-page sweep must come
  // last.
  void Run() {
    // Slots run from 0 to SecondaryCount inclusive, so two secondary indexes give three walks.
    for (std::int32_t slot = 0; slot <= index_.SecondaryCount(); ++slot) {
      Guarded([&] { VerifyTree(slot); });
    }
    Guarded([&] { VerifyTextIndex(); });
    VerifyFreePages();
    // An owners_ entry still at 0 means the page was reached by no tree walk, no text index data
    // root chain and no free list.
    for (std::int32_t p = 1; p <= pages_; ++p) {
      if (owners_[p] == 0) {
        ReportFree("Lost index page # " + std::to_string(p) + " in neither an index nor the free list", p);
      }
    }
  }

private:
  // Runs one index's check; an engine error ends that check only, reported with the index.
  template <typename TCheck> void Guarded(TCheck check) {
    // name_ holds whatever the running check set last, so the problem names the index whose check
    // threw.
    try {
      check();
    } catch (const ENEXORAEngineError &error) {
      pass_.Add(TVerifyProblem{.Check = TVerifyCheck::IndexTrees,
                               .Text = "Index " + name_ + ": " + error.what(),
                               .Index = name_,
                               .ErrorCode = error.ErrorCode()});
    }
  }

  // A problem of the current index's tree at page p.
  void ReportTree(std::string text, std::int32_t p) {
    pass_.Add(TVerifyProblem{.Check = TVerifyCheck::IndexTrees, .Text = std::move(text), .Index = name_, .Block = p});
  }
  // A problem of the current index's entry for record n (leaf page p, 0 when unknown).
  void ReportEntry(TVerifyCheck check, std::string text, std::int32_t n, std::int32_t p = 0) {
    // AboutRecord fills in PhysicalRecord and RecordID. RecordID stays 0 for a record that is not
    // live, such as a pointer out of range.
    TVerifyProblem problem = pass_.AboutRecord(check, n);
    problem.Text = std::move(text);
    problem.Index = name_;
    problem.Block = p;
    pass_.Add(std::move(problem));
  }
  // index is left empty except when the free list holds a page that an index owns.
  void ReportFree(std::string text, std::int32_t p, std::string index = {}) {
    pass_.Add(TVerifyProblem{
        .Check = TVerifyCheck::IndexFreeList, .Text = std::move(text), .Index = std::move(index), .Block = p});
  }

  std::string IndexName(std::int32_t slot) const {
    return slot == PrimaryIndexSlot ? std::string(PrimaryIndexErrorName) : Windows1252ToUtf8(index_.IndexDef(slot).Name());
  }
  // Page numbers run from 1 to pages_. 0 ends a chain or marks an empty root, so it is never a
  // valid page.
  bool IsValidPage(std::int32_t p) const { return p >= 1 && p <= pages_; }
  std::string PageText(std::int32_t p) const { return "index page # " + std::to_string(p) + " of index " + name_; }

  // The pin lives only inside this call. The copy keeps each key's KeyLength bytes, plus that
  // entry's pointer and subtree count, at the same position in all three vectors.
  TPageCopy CopyPage(std::int32_t slot, std::int32_t p) {
    const TPin<TPage> page = index_.PinPage(TChangeCheck::None, slot, p);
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
    return copy;
  }

  // Walks the tree of one slot: structure, order, and the leaf entries through onLeafEntry.
  template <typename TOnLeafEntry>
  bool WalkTree(std::int32_t slot, const TKeyLayout &layout, TOnLeafEntry onLeafEntry) {
    // The walk state belongs to one tree. Without clearing it, the previous index's last key could
    // make this tree's first key look out of order.
    levels_.clear();
    links_.clear();
    lastKey_.clear();
    const std::int32_t root = index_.Root(slot);
    // An empty tree has no structure to check. The caller's sweep still reports every live record
    // missing from it.
    if (root == 0) {
      return true;
    }
    // A broken structure stops here, before the chain check, because levels_ would then be
    // incomplete.
    if (!Walk(slot, layout, root, 0, onLeafEntry).Whole) {
      return false;
    }
    // Walk visits children left to right, so levels_[d] lists depth d's pages in key order. Each
    // page's Previous must be its left neighbour and its Next its right one, with 0 at both ends.
    // For example, level [4, 9, 2] needs page 9 to link back to 4 and forward to 2.
    for (const std::vector<std::int32_t> &level : levels_) {
      for (std::size_t i = 0; i < level.size(); ++i) {
        const auto &[previous, next] = links_[level[i]];
        if (previous != (i == 0 ? 0 : level[i - 1]) || next != (i + 1 == level.size() ? 0 : level[i + 1])) {
          ReportTree("Invalid page chain at " + PageText(level[i]), level[i]);
          return false;
        }
      }
    }
    return true;
  }

  template <typename TOnLeafEntry>
  TSubtree Walk(std::int32_t slot, const TKeyLayout &layout, std::int32_t p, std::size_t depth,
                TOnLeafEntry &onLeafEntry) {
    // Bounds the recursion before any page is read or claimed.
    if (depth >= static_cast<std::size_t>(MaxTreeDepth)) {
      ReportTree("Index " + name_ + " deeper than " + std::to_string(MaxTreeDepth) + " pages", p);
      return {};
    }
    if (!IsValidPage(p)) {
      ReportTree("Invalid page pointer " + std::to_string(p) + " in index " + name_, p);
      return {};
    }
    // A page already claimed by this tree or an earlier one means shared or cyclic links. This
    // check is also what keeps the recursion from looping.
    if (owners_[p] != 0) {
      ReportTree("Index page # " + std::to_string(p) + " reached twice, in index " + name_, p);
      return {};
    }
    // Stores slot + 1 so that 0 can mean unowned.
    owners_[p] = slot + 1;
    const TPageCopy page = CopyPage(slot, p);
    const bool root = depth == 0;
    const bool leaf = page.Kind == TPageKind::Leaf || page.Kind == TPageKind::RootLeaf;
    const bool rootKind = page.Kind == TPageKind::RootLeaf || page.Kind == TPageKind::RootBranch;
    // The root page, and only the root page, must have a root kind. Raw pages and pages without
    // entries are rejected anywhere in a tree.
    if (rootKind != root || page.Kind == TPageKind::Raw || page.Keys.empty()) {
      ReportTree("Invalid page kind or key count at " + PageText(p), p);
      return {};
    }
    if (levels_.size() <= depth) {
      levels_.resize(depth + 1);
    }
    levels_[depth].push_back(p);
    links_[p] = {page.Previous, page.Next};
    // Whole starts true here. Every failure returns a default TSubtree, whose Whole is false.
    TSubtree subtree{true, 0, page.Keys.front()};
    for (std::size_t i = 0; i < page.Keys.size(); ++i) {
      if (leaf) {
        // lastKey_ spans all leaves of the tree, so keys must rise strictly across page boundaries
        // too. An equal key counts as out of order.
        if (!lastKey_.empty() && CompareKeys(layout, lastKey_.data(), page.Keys[i].data(), layout.KeyLength) >= 0) {
          ReportTree("Keys out of order at " + PageText(p), p);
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
      // For a full-text layout the stored subtree counts are not compared; only the first key is
      // checked.
      if (!layout.FullText && child.Count != page.Counts[i]) {
        ReportTree("Invalid subtree key count at " + PageText(p), p);
        return {};
      }
      // A branch entry's key must equal its child's first key. For example, a child whose leaves
      // start at key K must be listed under K.
      if (child.FirstKey != page.Keys[i]) {
        ReportTree("Invalid branch key at " + PageText(p), p);
        return {};
      }
      subtree.Count += child.Count;
    }
    return subtree;
  }

  // name_ is set first so that every report, and Guarded's catch, names this index.
  void VerifyTree(std::int32_t slot) {
    name_ = IndexName(slot);
    const TKeyLayout layout = index_.KeyLayout(slot);
    TDataFile &data = pass_.Table().DataFile();
    // One flag per physical record, with element 0 unused, to catch a record that leaves point to
    // twice.
    std::vector<bool> listed(static_cast<std::size_t>(pass_.RecordsInFile()) + 1, false);
    TKey expected(static_cast<std::size_t>(layout.KeyLength));
    std::int64_t keys = 0;
    const auto onLeafEntry = [&](std::int32_t p, const TKey &key, std::int32_t record) {
      ++keys;
      // Live also rejects pointers outside 1 to RecordsInFile, which keeps the listed lookup below
      // in range.
      if (!pass_.Live(record)) {
        ReportEntry(TVerifyCheck::IndexEntries, "Invalid record pointer " + std::to_string(record) + " at " + PageText(p),
                    record, p);
        return;
      }
      if (listed[record]) {
        ReportEntry(TVerifyCheck::IndexEntries,
                    CapitalText(pass_.RecordText(record)) + " listed twice in index " + name_, record, p);
        return;
      }
      listed[record] = true;
      // Rebuilds the key that the record's fields should give and compares it byte for byte with
      // the leaf's key.
      BuildKey(layout, ReadRecordImage(data, record), expected.data());
      if (expected != key) {
        ReportEntry(TVerifyCheck::IndexEntries, "Key of index " + name_ + " does not match " + pass_.RecordText(record),
                    record, p);
      }
    };
    // After a failed walk only part of the leaves were seen. The missing-record and count checks
    // are skipped so they don't report false gaps.
    if (!WalkTree(slot, layout, onLeafEntry)) {
      return;
    }
    for (std::int32_t n = 1; n <= pass_.RecordsInFile(); ++n) {
      if (pass_.Live(n) && !listed[n]) {
        ReportEntry(TVerifyCheck::IndexEntries, CapitalText(pass_.RecordText(n)) + " missing from index " + name_, n);
      }
    }
    // keys counts every leaf entry, including invalid and duplicate ones. For example, 10 live
    // records with one of them listed twice gives 11.
    if (keys != pass_.LiveCount()) {
      pass_.Add(TVerifyProblem{.Check = TVerifyCheck::IndexEntries,
                               .Text = "Index " + name_ + " leads to " + std::to_string(keys) +
                                       " records, the table holds " + std::to_string(pass_.LiveCount()),
                               .Index = name_});
    }
  }

  // The words of one text-indexed field of a live record, as the writing cursor indexes them.
  std::string FieldText(const TFieldDef &field, const TRecordView &record) {
    // A non-BLOB field gives its string value, or empty text when the value holds no string. A
    // BLOB field gives empty text when it has no first block or the BLOB file is closed.
    if (!FieldKindOf(field).Blob) {
      const TFieldValue value = record.Value(field);
      const auto *text = std::get_if<std::string>(&value);
      return text == nullptr ? std::string() : *text;
    }
    const TBlobReference reference = record.BlobReference(field);
    std::vector<std::uint8_t> value;
    if (reference.FirstBlock > 0 && pass_.Table().BlobFile().IsOpen()) {
      pass_.Table().BlobFile().ReadValue(TChangeCheck::None, reference.FirstBlock, reference.BlobID,
                                         field.CompressionLevel(), value);
    }
    return std::string(value.begin(), value.end());
  }

  // Compares two sets of (key, physical record) pairs: the ones the tree holds and the ones
  // rebuilt from each live record's words.
  void VerifyTextIndex() {
    name_ = std::string(TextIndexName);
    const TIndexDef &def = index_.IndexDef(TextIndexSlot);
    const std::uint32_t locale = pass_.Table().DataFile().GetLocaleId();
    const TKeyLayout layout = TKeyLayout::ForTextIndex(locale);
    std::set<std::pair<TKey, std::int32_t>> found;
    const auto onLeafEntry = [&](std::int32_t, const TKey &key, std::int32_t record) { found.emplace(key, record); };
    // The walk's result is kept rather than returned on, so the data root chain below is claimed
    // even when the tree is broken. Otherwise its pages would be reported as lost.
    const bool whole = WalkTree(TextIndexSlot, layout, onLeafEntry);
    // Pages on the data root chain belong to the text index too. The first invalid or already
    // claimed page ends the chain.
    for (std::int32_t p = index_.DataRoot(TextIndexSlot); p != 0;) {
      if (!IsValidPage(p) || owners_[p] != 0) {
        ReportTree("Invalid data root page chain at " + PageText(p), p);
        break;
      }
      owners_[p] = TextIndexSlot + 1;
      p = index_.PinRawPage(p)->Next();
    }
    if (!whole) {
      return;
    }
    const TTextIndexParams params = index_.ReadTextIndexParams();
    TDataFile &data = pass_.Table().DataFile();
    std::set<std::pair<TKey, std::int32_t>> expected;
    TKey key(TextKeyLength);
    // With no indexed fields the loop body never runs, so expected stays empty and every entry
    // found is reported.
    for (std::int32_t n = 1; n <= pass_.RecordsInFile() && def.FieldCount() > 0; ++n) {
      if (!pass_.Live(n)) {
        continue;
      }
      const std::vector<std::uint8_t> image = ReadRecordImage(data, n);
      const TRecordView record = ViewOf(data, image);
      for (std::size_t i = 0; i < def.FieldCount(); ++i) {
        const std::int16_t number = def.FieldNumber(i);
        const TFieldDef &field = *data.GetFieldDef(number);
        for (const std::string &word : IndexedTextWords(pass_.Table().Engine(), params, locale,
                                                        pass_.Table().TableName(), field.Name(),
                                                        FieldText(field, record))) {
          // key is reused for each word, and emplace copies the built key into the set.
          BuildTextKey(locale, number, word, pass_.RecordID(n), key.data());
          expected.emplace(key, n);
        }
      }
    }
    // Holds one problem per record, however many of its words differ.
    std::set<std::int32_t> reported;
    const auto reportRecord = [&](std::int32_t record, const std::string &what) {
      if (reported.insert(record).second) {
        ReportEntry(TVerifyCheck::TextIndex,
                    what + " " +
                        (pass_.Live(record) ? pass_.RecordText(record)
                                            : "physical record # " + std::to_string(record)),
                    record);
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

  // Follows the free list from its head and marks each page FreeOwner. It stops at the first
  // invalid link, loop or index-owned page, so Run reports the pages past that point as lost.
  void VerifyFreePages() {
    for (std::int32_t p = index_.FreePageHead(); p != 0;) {
      if (!IsValidPage(p)) {
        ReportFree("Invalid free index page pointer of " + std::to_string(p), p);
        return;
      }
      // Meeting FreeOwner again means the list came back to one of its own pages.
      if (owners_[p] == FreeOwner) {
        ReportFree("Recursive free index page pointer at index page # " + std::to_string(p), p);
        return;
      }
      if (owners_[p] != 0) {
        // Owner values are slot + 1, so slot = owner - 1. The text index's value maps to its own
        // name.
        const std::string owner =
            owners_[p] == TextIndexSlot + 1 ? std::string(TextIndexName) : IndexName(owners_[p] - 1);
        ReportFree("Free index page list holds index page # " + std::to_string(p) + " of index " + owner, p, owner);
        return;
      }
      owners_[p] = FreeOwner;
      p = index_.Cache().GetBuffer(TChangeCheck::None, 0, p, false, TReadDirection::None)->Next();
    }
  }

  TVerifyPass &pass_;
  TIndexFile &index_;
  // Zero or negative for a file with no pages, in which case IsValidPage rejects every page.
  std::int32_t pages_;
  std::vector<std::int32_t> owners_;
  // The UTF-8 name of the index being checked.
  std::string name_;
  // The walk in progress: pages per level in key order, each page's level links, the last key.
  std::vector<std::vector<std::int32_t>> levels_;
  // Keyed by page number: the Previous and Next links read during the walk, checked by WalkTree
  // after the walk.
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> links_;
  TKey lastKey_;
};

} // namespace

// Errors outside any Guarded check, such as one thrown while following the free page list, are
// reported against the index file as a whole.
void VerifyIndexes(TVerifyPass &pass) {
  TIndexVerifier verifier(pass);
  try {
    verifier.Run();
  } catch (const ENEXORAEngineError &error) {
    pass.Add(TVerifyProblem{.Check = TVerifyCheck::IndexTrees,
                            .Text = std::string("Index file: ") + error.what(),
                            .ErrorCode = error.ErrorCode()});
  }
}

} // namespace nexora
