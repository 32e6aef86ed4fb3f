#pragma once

#include <cstdint>
#include <memory>

#include "dataset/data_types.h"
#include "dataset/stream.h"

namespace nexora {

class TField;

// What a field asks of the dataset that owns it. TDataSet implements it; fields know
// their dataset only through it.
class TFieldOwner {
public:
  virtual TDataSetState State() const = 0;
  // Whether the field has a value in the current state's buffer; value receives it.
  virtual bool ReadFieldData(const TField &field, Variant &value) = 0;
  // Writes the value (already in the field's form) and reports the change.
  virtual void WriteFieldData(TField &field, const Variant &value) = 0;
  // The value as of another state (old value, current value).
  virtual Variant StateFieldValue(TDataSetState state, const TField &field) = 0;
  // Writes the value as of another state (the new value); old values refuse.
  virtual void WriteStateFieldValue(TDataSetState state, TField &field, const Variant &value) = 0;
  virtual std::unique_ptr<TStream> CreateBlobStream(TField &field, TBlobStreamMode mode) = 0;
  // Tells the owner's clients that the field changed.
  virtual void FieldChanged(TField &field) = 0;

protected:
  ~TFieldOwner() = default;
};

} // namespace nexora
