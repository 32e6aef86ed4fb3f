/*
 * Places each event's value where the builder stands: at the root when nothing is open, at the end
 * of the innermost array, or as the member its last key created. Key adds that member as null and
 * refuses a repeated name.
 */
#include "cli/json_builder.h"

namespace nexora::cli {

ERepeatedName::ERepeatedName(std::string name, int depth)
    : std::runtime_error("\"" + name + "\" named twice"), name_(std::move(name)), depth_(depth) {}

void TJsonBuilder::Key(TJson::string_t &&name) {
  auto [member, added] = open_.back()->get_ref<TJson::object_t &>().emplace(std::move(name), nullptr);
  if (!added) {
    // Depth counts the open containers around this object, so the outermost object gives 0.
    throw ERepeatedName(member->first, static_cast<int>(open_.size()) - 1);
  }
  member_ = &member->second;
}

TJson TJsonBuilder::Take() {
  open_.clear();
  member_ = nullptr;
  return std::move(root_);
}

TJson &TJsonBuilder::Place(TJson value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return root_;
  }
  if (open_.back()->is_array()) {
    TJson::array_t &elements = open_.back()->get_ref<TJson::array_t &>();
    elements.push_back(std::move(value));
    return elements.back();
  }
  *member_ = std::move(value);
  return *member_;
}

} // namespace nexora::cli
