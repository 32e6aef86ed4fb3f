#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

// One JSON document (a record line, an update's object, a schema) read by the JSON
// library's parser, whose events build the value: members in the text's order, numbers
// typed as TJson::parse types them. Text the library refuses raises its exception
// (json parse_error, or out_of_range for a number beyond a double); a name given twice in
// one object raises ERepeatedName as soon as its second key is read. Pure; any thread.
TJson ReadJson(std::string_view text);

} // namespace nexora::cli
