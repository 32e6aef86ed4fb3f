#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_types.h"
#include "support/short_text.h"

namespace nexora {

// One field's description, from which a dataset creates its field object.
struct TDataFieldDef {
  std::string Name;
  TFieldDataType DataType = ftUnknown;
  std::int32_t Size = 0;
  bool Required = false;
  // The number the dataset knows the field by (the engine's field number).
  std::int32_t FieldNo = 0;
};

enum TIndexOption : std::uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
};

// One index's description: its key fields' names joined by ";".
struct TDataIndexDef {
  std::string Name;
  std::string Fields;
  std::string DescFields;
  std::uint8_t Options = 0;
  bool Has(TIndexOption option) const { return (Options & option) != 0; }
};

// An ordered list of definitions looked up by name without regard to case. Marked out of
// date by its owner when what it describes may have changed. Owned by its dataset; the
// dataset's thread.
template <typename TDef> class TDefCollection {
public:
  void Clear() { items_.clear(); }
  TDef &Add(TDef def) { return items_.emplace_back(std::move(def)); }
  std::size_t Count() const { return items_.size(); }
  const TDef &operator[](std::size_t i) const { return items_.at(i); }
  TDef &operator[](std::size_t i) { return items_.at(i); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  // The position of the definition of that name, or -1.
  int IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (SameText(items_[i].Name, name)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  const TDef *Find(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[static_cast<std::size_t>(i)];
  }
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }

private:
  std::vector<TDef> items_;
  bool updated_ = false;
};

using TFieldDefs = TDefCollection<TDataFieldDef>;
using TIndexDefs = TDefCollection<TDataIndexDef>;

} // namespace nexora
