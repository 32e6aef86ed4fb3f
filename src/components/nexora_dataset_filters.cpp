// Filters: the OnFilterRecord event as a filter of the cursor.
#include <algorithm>

#include "components/nexora_dataset.h"
#include "components/table_messages.h"
#include "cursor/cursor_filter.h"

namespace nexora {

// Asks the dataset's OnFilterRecord about each record the cursor tests.
class TNEXORADataSet::TEventFilter : public TCursorFilter {
public:
  explicit TEventFilter(TNEXORADataSet &dataSet) : dataSet_(dataSet) {}
  bool Accepts(const TDataCursor &, std::span<const std::uint8_t> image) override {
    return dataSet_.FilterRecord(image);
  }

private:
  TNEXORADataSet &dataSet_;
};

bool TNEXORADataSet::FilterRecord(std::span<const std::uint8_t> image) {
  std::copy_n(image.begin(), recordSize_, filterRecord_.begin());
  filterBuffer_ = filterRecord_;
  TTempState filtering(*this, dsFilter);
  bool accept = true;
  onFilterRecord_(*this, accept);
  return accept;
}

void TNEXORADataSet::UpdateEventFilter() {
  if (filterActive_) {
    filterActive_ = false;
    cursor_->ClearFilters();
  }
  if (filtered_ && onFilterRecord_) {
    // Active before the cursor first asks: a failing event leaves the filter installed.
    filterActive_ = true;
    cursor_->AddFilter(std::make_shared<TEventFilter>(*this));
  }
}

void TNEXORADataSet::SetFiltered(bool value) {
  if (value == filtered_) {
    return;
  }
  if (!Active()) {
    filtered_ = value;
    return;
  }
  CheckBrowseMode();
  filtered_ = value;
  UpdateEventFilter();
  First();
}

void TNEXORADataSet::SetOnFilterRecord(TFilterRecordEvent event) {
  onFilterRecord_ = std::move(event);
  if (Active() && filtered_) {
    CheckBrowseMode();
    UpdateEventFilter();
    First();
  }
}

void TNEXORADataSet::SetFilter(const std::string &text) {
  if (!text.empty()) {
    Error(SFilterExpressionsUnsupported);
  }
}

} // namespace nexora
