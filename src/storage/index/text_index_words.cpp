/*
 * Converts a table's full-text parameters to and from a byte stream laid over a chain of pages,
 * and turns field text into the sorted, duplicate-free word lists that become index keys.
 * TParamsWriter and TParamsReader share one layout rule: a field that would overrun the current
 * payload starts on the next page. PackTextIndexParams and UnpackTextIndexParams must therefore
 * visit the fields in the same order. ExtractTextWords sorts with CompareTextWords under the
 * table's locale, and both the stop-word filter and TextWordChanges rely on that same order for
 * their binary searches.
 */
#include "storage/index/text_index_words.h"

#include <algorithm>
#include <cstring>

#include "engine/data_engine.h"
#include "engine/data_locale.h"
#include "storage/index/index_file_format.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {

namespace {

// Byte width of each count or length field, stored little-endian.
constexpr std::int32_t LengthFieldSize = 4;
// Cap on a stored stop word. Pack and Unpack also cut it to payloadSize, so one word always fits
// in a single page.
constexpr std::int32_t MaxStopWordLength = 255;

// Appends fields to page payloads, starting a new page for a field that does not fit.
class TParamsWriter {
public:
  // The first page is opened at once, so pages_.back() exists before any put, and even an empty
  // stream yields one zeroed page.
  explicit TParamsWriter(std::int32_t payloadSize) : payloadSize_(payloadSize) { NewPage(); }

  void PutInt(std::int32_t value) {
    std::uint8_t bytes[LengthFieldSize];
    StoreLittleEndian(bytes, value);
    PutRun(bytes, LengthFieldSize);
  }
  void PutRun(const void *bytes, std::int32_t length) {
    // A field never straddles pages. For example, with payloadSize 64 and position_ 62, a 4-byte
    // int goes to offset 0 of a new page and the last 2 bytes of the old page stay zero.
    if (length > payloadSize_ - position_) {
      NewPage();
    }
    if (length > 0) {
      std::memcpy(pages_.back().data() + position_, bytes, static_cast<std::size_t>(length));
    }
    position_ += length;
  }
  // Moves the pages out, which leaves the writer with none.
  std::vector<std::vector<std::uint8_t>> TakePages() { return std::move(pages_); }

private:
  void NewPage() {
    pages_.emplace_back(static_cast<std::size_t>(payloadSize_), 0);
    position_ = 0;
  }

  std::int32_t payloadSize_;
  std::int32_t position_ = 0;
  std::vector<std::vector<std::uint8_t>> pages_;
};

// Reads fields back in the same way; false once the chain ended before a field.
class TParamsReader {
public:
  // The first page is fetched here. nextPayload_ only refers to the caller's function object, so
  // that object must outlive the reader.
  TParamsReader(std::int32_t payloadSize, const std::function<const std::uint8_t *()> &nextPayload)
      : payloadSize_(payloadSize), nextPayload_(nextPayload), page_(nextPayload()) {}

  bool GetInt(std::int32_t &value) {
    std::uint8_t bytes[LengthFieldSize];
    if (!GetRun(bytes, LengthFieldSize)) {
      return false;
    }
    value = LoadLittleEndian<std::int32_t>(bytes);
    return true;
  }
  bool GetRun(void *bytes, std::int32_t length) {
    // This mirrors the writer's rule so both sides agree on every position: the unused tail of a
    // page is skipped when the field does not fit in it.
    if (page_ != nullptr && length > payloadSize_ - position_) {
      page_ = nextPayload_();
      position_ = 0;
    }
    // This fails when the chain has ended or the field can never fit in one page. A null page_
    // stays null, so every later read also fails.
    if (page_ == nullptr || length > payloadSize_) {
      return false;
    }
    if (length > 0) {
      std::memcpy(bytes, page_ + position_, static_cast<std::size_t>(length));
    }
    position_ += length;
    return true;
  }

private:
  std::int32_t payloadSize_;
  const std::function<const std::uint8_t *()> &nextPayload_;
  const std::uint8_t *page_;
  std::int32_t position_ = 0;
};

// A stored set must announce exactly TCharSet::Size bytes. Any other length counts as a damaged
// stream.
bool ReadCharSet(TParamsReader &reader, TCharSet &set) {
  std::int32_t length = 0;
  return reader.GetInt(length) && length == static_cast<std::int32_t>(TCharSet::Size) &&
         reader.GetRun(set.Bits.data(), length);
}

// The binary search is only valid when words is sorted with this same comparison under the same
// localeId.
bool SortedContains(std::uint32_t localeId, const std::vector<std::string> &words, const std::string &word) {
  return std::binary_search(words.begin(), words.end(), word, [localeId](const std::string &a, const std::string &b) {
    return CompareTextWords(localeId, a, b) < 0;
  });
}

} // namespace

TTextIndexParams TTextIndexParams::Defaults() {
  TTextIndexParams params;
  // These stop words are upper-case, but matching goes through CompareTextWords, which ignores
  // case.
  params.StopWords = {"A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
                      "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  params.SpaceChars.AddRange(1, 32);
  params.SpaceChars.AddRange(42, 47);
  params.SpaceChars.AddRange(58, 62);
  params.SpaceChars.Add(92);
  params.SpaceChars.Add(96);
  params.IncludeChars.AddRange(48, 57);
  params.IncludeChars.AddRange(65, 90);
  params.IncludeChars.AddRange(97, 122);
  params.IncludeChars.Add(95);
  params.IncludeChars.AddRange(128, 254);
  return params;
}

std::vector<std::vector<std::uint8_t>> PackTextIndexParams(const TTextIndexParams &params, std::int32_t payloadSize) {
  TParamsWriter writer(payloadSize);
  writer.PutInt(static_cast<std::int32_t>(params.StopWords.size()));
  // The reader applies the same limit, so a longer stored length is treated as damage.
  const std::int32_t maxLength = std::min(MaxStopWordLength, payloadSize);
  for (const std::string &word : params.StopWords) {
    const auto length =
        static_cast<std::int32_t>(std::min<std::size_t>(word.size(), static_cast<std::size_t>(maxLength)));
    writer.PutInt(length);
    writer.PutRun(word.data(), length);
  }
  // SpaceChars is written before IncludeChars, the order in which Unpack reads them back.
  for (const TCharSet *set : {&params.SpaceChars, &params.IncludeChars}) {
    writer.PutInt(static_cast<std::int32_t>(TCharSet::Size));
    writer.PutRun(set->Bits.data(), static_cast<std::int32_t>(TCharSet::Size));
  }
  return writer.TakePages();
}

std::optional<TTextIndexParams> UnpackTextIndexParams(std::int32_t payloadSize,
                                                      const std::function<const std::uint8_t *()> &nextPayload) {
  TParamsReader reader(payloadSize, nextPayload);
  TTextIndexParams params;
  std::int32_t count = 0;
  // A negative count is refused. A huge count still ends in failure once the chain runs out,
  // because each word needs its own length field.
  if (!reader.GetInt(count) || count < 0) {
    return std::nullopt;
  }
  const std::int32_t maxLength = std::min(MaxStopWordLength, payloadSize);
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t length = 0;
    if (!reader.GetInt(length) || length < 0 || length > maxLength) {
      return std::nullopt;
    }
    std::string word(static_cast<std::size_t>(length), '\0');
    if (!reader.GetRun(word.data(), length)) {
      return std::nullopt;
    }
    params.StopWords.push_back(std::move(word));
  }
  if (!ReadCharSet(reader, params.SpaceChars) || !ReadCharSet(reader, params.IncludeChars)) {
    return std::nullopt;
  }
  return params;
}

int CompareTextWords(std::uint32_t localeId, std::string_view a, std::string_view b) {
  return CompareLocaleText(localeId, a, b, true);
}

std::vector<std::string> ExtractTextWords(const TTextIndexParams &params, std::uint32_t localeId, std::string_view text,
                                          const std::function<bool(const std::string &)> &acceptToken) {
  const auto less = [localeId](const std::string &a, const std::string &b) {
    return CompareTextWords(localeId, a, b) < 0;
  };
  std::vector<std::string> words;
  std::string word;
  // A word is inserted at its sorted place only when no equal word is already there under the
  // locale, so "Data data" yields the single word "Data".
  const auto endWord = [&] {
    if (!word.empty() && acceptToken(word)) {
      const auto at = std::lower_bound(words.begin(), words.end(), word, less);
      if (at == words.end() || less(word, *at)) {
        words.insert(at, word);
      }
    }
    word.clear();
  };
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    // A byte in both sets acts as a space, because that test comes first. A byte in neither set is
    // skipped without ending the word, so its neighbours join into one word.
    if (params.SpaceChars.Contains(code)) {
      endWord();
    } else if (params.IncludeChars.Contains(code) && word.size() < static_cast<std::size_t>(MaxTextWordLength)) {
      word.push_back(c);
    }
  }
  endWord();
  // A sorted copy is made, so the order of params.StopWords does not matter here.
  std::vector<std::string> stopWords = params.StopWords;
  std::sort(stopWords.begin(), stopWords.end(), less);
  std::erase_if(words, [&](const std::string &w) { return SortedContains(localeId, stopWords, w); });
  return words;
}

std::vector<std::string> IndexedTextWords(TDataEngine &engine, const TTextIndexParams &params, std::uint32_t localeId,
                                          const std::string &tableName, const std::string &fieldName,
                                          const std::string &text) {
  // The engine's text filter runs once on the whole text. Its token filter then runs once per
  // non-empty word inside ExtractTextWords.
  const std::string filtered = engine.FilterTextIndex(tableName, fieldName, text);
  return ExtractTextWords(params, localeId, filtered, [&](const std::string &token) {
    return engine.FilterTextIndexToken(tableName, fieldName, token);
  });
}

TTextWordChanges TextWordChanges(std::uint32_t localeId, const std::vector<std::string> &oldWords,
                                 const std::vector<std::string> &newWords, bool sameRecordID) {
  // With different record IDs, every old word is deleted and every new one inserted, words common
  // to both included.
  if (!sameRecordID) {
    return {oldWords, newWords};
  }
  // Both lists must be sorted by CompareTextWords, as ExtractTextWords returns them. For example,
  // old {CAT, DOG} and new {DOG, EMU} give Deleted {CAT} and Inserted {EMU}.
  TTextWordChanges changes;
  for (const std::string &word : oldWords) {
    if (!SortedContains(localeId, newWords, word)) {
      changes.Deleted.push_back(word);
    }
  }
  for (const std::string &word : newWords) {
    if (!SortedContains(localeId, oldWords, word)) {
      changes.Inserted.push_back(word);
    }
  }
  return changes;
}

} // namespace nexora
