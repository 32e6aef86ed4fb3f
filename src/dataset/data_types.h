#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace nexora {

// The framework's data types of fields. The engine's own type codes live in the storage
// layer; a dataset maps them onto these.
enum TFieldDataType : std::uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftGuid,
};

// A date and time: day number (0001-01-01 is day 1) * 86'400'000 + milliseconds since
// midnight. Dates have no milliseconds, times no days.
struct TDateTime {
  double Value = 0;
  auto operator<=>(const TDateTime &) const = default;
};

// An exact decimal as its text ("-12.345").
struct TDecimal {
  std::string Text;
  auto operator<=>(const TDecimal &) const = default;
};

using TBytes = std::vector<std::uint8_t>;

// A field value as it crosses the field API. Texts are bytes in the table's code page;
// wide strings are UTF-16 units.
using Variant =
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::u16string, TBytes, TDateTime, TDecimal>;

inline bool VarIsNull(const Variant &value) { return std::holds_alternative<std::monostate>(value); }

// The states of a dataset.
enum TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// What GetRecord is asked for, and what it found.
enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };

// The flag a record buffer carries about its bookmark.
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// Opening modes of a BLOB stream.
enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

// What a dataset tells its data sources and their links.
enum TDataEvent : std::uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
};

// How a field gets its value (data from the record, or computed).
enum TFieldSource : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

// The options of a locate: string fields compared without regard to case; the last key
// field's value as a prefix of the field's text.
enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };

// A set of locate options: {} for none, {loCaseInsensitive, loPartialKey} for both.
class TLocateOptions {
public:
  constexpr TLocateOptions() = default;
  constexpr TLocateOptions(std::initializer_list<TLocateOption> options) {
    for (const TLocateOption option : options) {
      bits_ = static_cast<std::uint8_t>(bits_ | 1U << option);
    }
  }
  constexpr bool Has(TLocateOption option) const { return (bits_ >> option & 1U) != 0; }

private:
  std::uint8_t bits_ = 0;
};

// A bookmark: opaque bytes of the dataset's bookmark size; empty means none.
using TBookmark = std::vector<std::uint8_t>;

// A record buffer of the ring: the dataset decides its size and layout.
using TRecordBuffer = std::vector<std::uint8_t>;

} // namespace nexora
