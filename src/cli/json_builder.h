#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/json_value.h"

namespace nexora::cli {

// An object of the text names a member twice.
class ERepeatedName : public std::runtime_error {
public:
  ERepeatedName(std::string name, int depth);
  // The name, as the text gives it (UTF-8).
  const std::string &Name() const { return name_; }
  // How deep the object lies: 0 for the outermost one.
  int Depth() const { return depth_; }

private:
  std::string name_;
  int depth_;
};

// Builds one JSON value from a parser's events, in the text's order: values, keys, and the
// starts and ends of objects and arrays. Every parser the tool reads JSON with feeds it, so
// that they build alike: members in the text's order, each key checked against the members
// its object already has (a repeat raises ERepeatedName at once). Requires well-nested
// events, a key before each member's value. Owns the value until Take(); one thread.
class TJsonBuilder {
public:
  void Null() { Place(nullptr); }
  void Boolean(bool value) { Place(value); }
  void Integer(TJson::number_integer_t value) { Place(value); }
  void Unsigned(TJson::number_unsigned_t value) { Place(value); }
  void Float(TJson::number_float_t value) { Place(value); }
  void String(TJson::string_t &&value) { Place(std::move(value)); }
  void Binary(TJson::binary_t &&value) { Place(TJson::binary(std::move(value))); }
  void StartObject() { open_.push_back(&Place(TJson::object())); }
  void Key(TJson::string_t &&name);
  void StartArray() { open_.push_back(&Place(TJson::array())); }
  // Ends the innermost object or array.
  void End() { open_.pop_back(); }
  // The value built; the builder starts afresh.
  TJson Take();

private:
  // Where the next value goes: the document itself, the end of the innermost array, or the
  // member whose key came last. Containers being filled never move: a parent takes its
  // next element only once the child is closed.
  TJson &Place(TJson value);

  TJson root_;
  std::vector<TJson *> open_; // the objects and arrays being filled, innermost last
  TJson *member_ = nullptr;   // the member of the innermost object whose value comes next
};

} // namespace nexora::cli
