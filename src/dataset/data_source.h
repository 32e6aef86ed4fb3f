#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/data_types.h"
#include "dataset/dataset.h"

namespace nexora {

class TDataSource;

// A client of a data source: told when its dataset opens or closes, scrolls, changes a
// record or its layout. BufferCount is how many records the link wants to see; the
// dataset's ring grows to the largest count of its links. A link registers with its data
// source and unregisters when destroyed or moved; the dataset's thread.
class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink &) = delete;
  TDataLink &operator=(const TDataLink &) = delete;

  TDataSource *DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource *source);
  TDataSet *DataSet() const;
  bool Active() const;
  std::size_t BufferCount() const { return bufferCount_; }
  void SetBufferCount(std::size_t value);

protected:
  friend class TDataSource;
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() {}
  virtual void DataSetScrolled(std::intptr_t) {}
  virtual void RecordChanged(TField *) {}
  virtual void LayoutChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void UpdateData() {}
  // Dispatches a dataset event to the operations above.
  virtual void DataEvent(TDataEvent event, std::intptr_t info);

private:
  TDataSource *dataSource_ = nullptr;
  std::size_t bufferCount_ = 1;
};

// The link between a dataset and its clients: it passes the dataset's events to its
// links. Enabled false silences it. Detaches from its dataset and links when destroyed.
class TDataSource : public TDataSetObserver {
public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource &) = delete;
  TDataSource &operator=(const TDataSource &) = delete;

  TDataSet *DataSet() const { return dataSet_; }
  // Raises "Circular data links are not allowed" when the dataset is linked back to this
  // source (a master-detail loop).
  void SetDataSet(TDataSet *dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  const std::vector<TDataLink *> &Links() const { return links_; }

  void DataSetEvent(TDataEvent event, std::intptr_t info) override;
  std::size_t WantedBufferCount() const override;
  void DataSetDestroyed() override { dataSet_ = nullptr; }

private:
  friend class TDataLink;
  void AddLink(TDataLink &link);
  void RemoveLink(TDataLink &link);

  TDataSet *dataSet_ = nullptr;
  bool enabled_ = true;
  std::vector<TDataLink *> links_;
};

// The link of a detail dataset to its master: names the master's fields and calls
// OnMasterChange when the master's current record changes (scroll, open, refresh) and
// OnMasterDisable when the master closes or is disabled.
class TMasterDataLink : public TDataLink {
public:
  explicit TMasterDataLink(TDataSet &detail) : detail_(detail) {}
  TDataSet &Detail() const { return detail_; }
  const std::string &FieldNames() const { return fieldNames_; }
  void SetFieldNames(std::string value);
  // The master's fields named by FieldNames (";"-separated), resolved while active.
  const std::vector<TField *> &Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

protected:
  void ActiveChanged() override;
  void DataSetChanged() override { RecordChanged(nullptr); }
  void DataSetScrolled(std::intptr_t) override { RecordChanged(nullptr); }
  void RecordChanged(TField *field) override;
  void LayoutChanged() override { ActiveChanged(); }

private:
  void ResolveFields();

  TDataSet &detail_;
  std::string fieldNames_;
  std::vector<TField *> fields_;
};

} // namespace nexora
