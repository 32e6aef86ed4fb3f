/*
 * Links subscribe to a data source, which passes its dataset's events to every link; a master link
 * turns those events into OnMasterChange and OnMasterDisable calls. SetDataSource keeps the link
 * and the source in step, and each added or removed link sends a layout change so the dataset can
 * size its ring from the largest BufferCount. Loops that call into links walk a copy of the list,
 * so a link may attach or detach while an event is delivered.
 */
#include "dataset/data_source.h"

#include <algorithm>

#include "dataset/dataset_error.h"

namespace nexora {

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource *source) {
  if (source == dataSource_) {
    return;
  }
  if (dataSource_ != nullptr) {
    dataSource_->RemoveLink(*this);
  }
  dataSource_ = source;
  if (dataSource_ != nullptr) {
    dataSource_->AddLink(*this);
  }
  // Runs on detach as well as attach, so a link learns that it lost or gained its dataset.
  ActiveChanged();
}

TDataSet *TDataLink::DataSet() const { return dataSource_ == nullptr ? nullptr : dataSource_->DataSet(); }

bool TDataLink::Active() const {
  const TDataSet *dataSet = DataSet();
  return dataSet != nullptr && dataSource_->Enabled() && dataSet->Active();
}

void TDataLink::SetBufferCount(std::size_t value) {
  // A request for 0 becomes 1. The layout change lets an active dataset recompute its ring from
  // WantedBufferCount.
  bufferCount_ = std::max<std::size_t>(value, 1);
  if (TDataSet *dataSet = DataSet()) {
    dataSet->DataEvent(deLayoutChange);
  }
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  switch (event) {
  case deUpdateState:
    ActiveChanged();
    break;
  case deDataSetChange:
    DataSetChanged();
    break;
  case deDataSetScroll:
    DataSetScrolled(info);
    break;
  case deRecordChange:
  case deFieldChange:
    // For these events info is a TField pointer, as FieldChanged sends it; 0 arrives as nullptr.
    RecordChanged(reinterpret_cast<TField *>(info));
    break;
  case deLayoutChange:
  case deFieldListChange:
    LayoutChanged();
    break;
  case deCheckBrowseMode:
    CheckBrowseMode();
    break;
  case deUpdateRecord:
    UpdateData();
    break;
  default:
    break;
  }
}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // Walks a copy because each SetDataSource(nullptr) erases that link from links_.
  for (TDataLink *link : std::vector<TDataLink *>(links_)) {
    link->SetDataSource(nullptr);
  }
}

void TDataSource::SetDataSet(TDataSet *dataSet) {
  if (dataSet == dataSet_) {
    return;
  }
  // Rejects a master-detail loop before anything changes. If a master link here feeds detail D,
  // then attaching D itself, or a dataset whose master chain reaches D, would make D its own
  // master.
  for (const TDataLink *link : links_) {
    const auto *master = dynamic_cast<const TMasterDataLink *>(link);
    if (dataSet != nullptr && master != nullptr &&
        (&master->Detail() == dataSet || dataSet->DependsOn(master->Detail()))) {
      DatabaseError(SCircularDataLink);
    }
  }
  if (dataSet_ != nullptr) {
    dataSet_->DetachObserver(*this);
  }
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) {
    dataSet_->AttachObserver(*this);
  }
  // Sent on detach too, and DataSetEvent lets deUpdateState through even when disabled, so links
  // re-check Active.
  DataSetEvent(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool value) {
  if (value != enabled_) {
    enabled_ = value;
    // Active includes Enabled, so each link re-evaluates itself.
    for (TDataLink *link : std::vector<TDataLink *>(links_)) {
      link->ActiveChanged();
    }
  }
}

std::size_t TDataSource::WantedBufferCount() const {
  // Starts at 1, so a source with no links still asks for one buffer.
  std::size_t count = 1;
  for (const TDataLink *link : links_) {
    count = std::max(count, link->BufferCount());
  }
  return count;
}

void TDataSource::DataSetEvent(TDataEvent event, std::intptr_t info) {
  // A disabled source drops everything except state changes, which links need in order to see that
  // they became inactive.
  if (!enabled_ && event != deUpdateState) {
    return;
  }
  for (TDataLink *link : std::vector<TDataLink *>(links_)) {
    link->DataEvent(event, info);
  }
}

void TDataSource::AddLink(TDataLink &link) {
  // No duplicate check: only SetDataSource calls this, and it returns early for an unchanged
  // source.
  links_.push_back(&link);
  if (dataSet_ != nullptr) {
    dataSet_->DataEvent(deLayoutChange);
  }
}

void TDataSource::RemoveLink(TDataLink &link) {
  std::erase(links_, &link);
  if (dataSet_ != nullptr) {
    dataSet_->DataEvent(deLayoutChange);
  }
}

void TMasterDataLink::SetFieldNames(std::string value) {
  fieldNames_ = std::move(value);
  ActiveChanged();
}

void TMasterDataLink::ResolveFields() {
  fields_.clear();
  if (Active()) {
    // FieldList raises for a name the master lacks; fields_ then stays empty because it was
    // cleared first.
    fields_ = DataSet()->FieldList(fieldNames_);
  }
}

void TMasterDataLink::ActiveChanged() {
  // Fields are resolved again on each activity or layout change, because the master's field
  // objects can differ after it reopens.
  ResolveFields();
  if (Active()) {
    RecordChanged(nullptr);
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::RecordChanged(TField *field) {
  if (!Active() || !OnMasterChange) {
    return;
  }
  // nullptr means the whole record changed. Otherwise only a linked field fires: with FieldNames
  // "ID;Kind", editing Kind calls OnMasterChange and editing any other field does not.
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) {
    OnMasterChange();
  }
}

} // namespace nexora
