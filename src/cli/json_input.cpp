#include "cli/json_input.h"

#include <vector>

namespace nexora::cli {

namespace {

// The events of the library's parser turned into a value, as its own DOM parser does, but
// with each key checked against the members its object already has.
class TValueBuilder {
public:
  explicit TValueBuilder(TJson &root) : root_(root) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool value) { return Put(value); }
  bool number_integer(TJson::number_integer_t value) { return Put(value); }
  bool number_unsigned(TJson::number_unsigned_t value) { return Put(value); }
  bool number_float(TJson::number_float_t value, const TJson::string_t &) { return Put(value); }
  bool string(TJson::string_t &value) { return Put(std::move(value)); }
  // JSON text holds no binary values; the library's interface asks for the event anyway.
  bool binary(TJson::binary_t &value) { return Put(TJson::binary(std::move(value))); }

  bool start_object(std::size_t) {
    open_.push_back(&Place(TJson::object()));
    return true;
  }
  bool key(TJson::string_t &name) {
    auto [member, added] = open_.back()->get_ref<TJson::object_t &>().emplace(std::move(name), nullptr);
    if (!added) {
      throw ERepeatedName(member->first, static_cast<int>(open_.size()) - 1);
    }
    member_ = &member->second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(&Place(TJson::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <typename TException> bool parse_error(std::size_t, const std::string &, const TException &error) {
    throw error;
  }

private:
  bool Put(TJson value) {
    Place(std::move(value));
    return true;
  }

  // Where the next value goes: the document itself, the end of the innermost array, or the
  // member whose key came last. Containers being filled never move: a parent takes its
  // next element only once the child is closed.
  TJson &Place(TJson value) {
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

  TJson &root_;
  std::vector<TJson *> open_; // the objects and arrays being filled, innermost last
  TJson *member_ = nullptr;   // the member of the innermost object whose value comes next
};

} // namespace

ERepeatedName::ERepeatedName(std::string name, int depth)
    : std::runtime_error("\"" + name + "\" named twice"), name_(std::move(name)), depth_(depth) {}

TJson ReadJson(std::string_view text) {
  TJson value;
  TValueBuilder builder(value);
  TJson::sax_parse(text.begin(), text.end(), &builder);
  return value;
}

} // namespace nexora::cli
