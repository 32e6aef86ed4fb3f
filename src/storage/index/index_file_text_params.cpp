/*
 * Stores the text index parameters in a chain of raw pages. The chain starts at the text slot's
 * data root and is linked through each page's next pointer. Reading feeds the pages' data to
 * UnpackTextIndexParams one page at a time. Writing splits the packed parameters into payloads of
 * GetPayloadSize() bytes and reuses the chain's existing pages before allocating new ones. Both
 * directions keep a set of visited page numbers and treat a repeat as corruption.
 */
#include <unordered_set>

#include "storage/index/index_file.h"

namespace nexora {

// With no data root, the stored defaults apply and no page is read.
TTextIndexParams TIndexFile::ReadTextIndexParams() {
  const std::int32_t first = DataRoot(TextIndexSlot);
  if (first == 0) {
    return TTextIndexParams::Defaults();
  }
  TPin<TPage> current;
  std::unordered_set<std::int32_t> seen;
  // Each call returns the data of the next chain page: the first call takes the data root and
  // later calls follow Next() of the page pinned in current. A null return ends the chain.
  const std::function<const std::uint8_t *()> nextPayload = [&]() -> const std::uint8_t * {
    const std::int32_t n = !current ? first : current->Next();
    if (n == 0) {
      return nullptr;
    }
    // A chain that comes back to one of its pages never ends.
    if (!seen.insert(n).second) {
      RaiseCorrupt();
    }
    current = PinRawPage(n);
    return current->Data();
  };
  std::optional<TTextIndexParams> params = UnpackTextIndexParams(GetPayloadSize(), nextPayload);
  if (!params) {
    RaiseCorrupt();
  }
  return std::move(*params);
}

// If the chain does not exist yet, its first page is allocated and recorded as the text slot's
// data root.
void TIndexFile::WriteTextIndexParams(const TTextIndexParams &params) {
  const std::vector<std::vector<std::uint8_t>> payloads = PackTextIndexParams(params, GetPayloadSize());
  const std::int32_t first = DataRoot(TextIndexSlot);
  TPin<TPage> page = first != 0 ? PinRawPage(first) : AllocatePage(TextIndexSlot);
  if (first == 0) {
    SetDataRoot(TextIndexSlot, page->Number());
  }
  std::unordered_set<std::int32_t> seen{page->Number()};
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    page->SetKind(TPageKind::Raw);
    page->SetData(payloads[i].data(), static_cast<std::int32_t>(payloads[i].size()));
    // The loop stops after the last payload without changing that page's next pointer.
    if (i + 1 == payloads.size()) {
      break;
    }
    const std::int32_t next = page->Next();
    if (next != 0 && !seen.insert(next).second) {
      RaiseCorrupt();
    }
    // An existing next page is reused and only the missing pages are allocated, each linked from
    // the page before it.
    TPin<TPage> following = next != 0 ? PinRawPage(next) : AllocatePage(TextIndexSlot);
    page->SetNext(following->Number());
    seen.insert(following->Number());
    page = std::move(following);
  }
}

} // namespace nexora
