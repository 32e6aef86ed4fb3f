#include "cli/json_fast_reader.h"

#include <cstring>
#include <vector>

#include <simdjson.h>

#include "cli/json_builder.h"

namespace nexora::cli {

namespace {

// Whether the text may hold the number -0, which ReadJson types as a signed integer while
// the fast parser gives the same 0 as for "0": a "-0" not followed by what continues a
// number. Strings holding such a "-0" only send the text to ReadJson for nothing.
bool MayHoldNegativeZero(std::string_view text) {
  constexpr std::string_view NumberGoesOn = "0123456789.eE";
  for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    const std::size_t next = at + 2;
    if (next == text.size() || NumberGoesOn.find(text[next]) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The parsed document's values passed to the builder in the text's order, numbers typed as
// ReadJson types them: an integer from 0 up unsigned, a negative one signed.
class TDocumentWalk {
public:
  explicit TDocumentWalk(TJsonBuilder &builder) : builder_(builder) {}

  void Feed(simdjson::dom::element element) {
    switch (element.type()) {
    case simdjson::dom::element_type::ARRAY:
      builder_.StartArray();
      for (const simdjson::dom::element item : simdjson::dom::array(element)) {
        Feed(item);
      }
      builder_.End();
      break;
    case simdjson::dom::element_type::OBJECT:
      builder_.StartObject();
      for (const simdjson::dom::key_value_pair member : simdjson::dom::object(element)) {
        builder_.Key(TJson::string_t(member.key));
        Feed(member.value);
      }
      builder_.End();
      break;
    case simdjson::dom::element_type::INT64:
      if (const std::int64_t value = int64_t(element); value < 0) {
        builder_.Integer(value);
      } else {
        sawZero_ = sawZero_ || value == 0;
        builder_.Unsigned(static_cast<TJson::number_unsigned_t>(value));
      }
      break;
    case simdjson::dom::element_type::UINT64:
      builder_.Unsigned(uint64_t(element));
      break;
    case simdjson::dom::element_type::DOUBLE:
      builder_.Float(double(element));
      break;
    case simdjson::dom::element_type::STRING:
      builder_.String(TJson::string_t(std::string_view(element)));
      break;
    case simdjson::dom::element_type::BOOL:
      builder_.Boolean(bool(element));
      break;
    case simdjson::dom::element_type::NULL_VALUE:
      builder_.Null();
      break;
    }
  }

  // Whether an integer 0 was met: it may have been written -0.
  bool SawZero() const { return sawZero_; }

private:
  TJsonBuilder &builder_;
  bool sawZero_ = false;
};

} // namespace

class TFastJsonReader::TState {
public:
  simdjson::dom::parser Parser;
  std::vector<char> Padded; // the text copied, with the padding the parser reads beyond it
};

TFastJsonReader::TFastJsonReader() : state_(std::make_unique<TState>()) {}

TFastJsonReader::~TFastJsonReader() = default;

std::optional<TJson> TFastJsonReader::TryRead(std::string_view text) {
  std::vector<char> &padded = state_->Padded;
  if (padded.size() < text.size() + simdjson::SIMDJSON_PADDING) {
    padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
  }
  if (!text.empty()) {
    std::memcpy(padded.data(), text.data(), text.size());
  }
  simdjson::dom::element root;
  if (state_->Parser.parse(padded.data(), text.size(), false).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  TJsonBuilder builder;
  TDocumentWalk walk(builder);
  try {
    walk.Feed(root);
  } catch (const ERepeatedName &) {
    return std::nullopt; // ReadJson refuses it, as soon as it reads the second key
  }
  if (walk.SawZero() && MayHoldNegativeZero(text)) {
    return std::nullopt;
  }
  return builder.Take();
}

} // namespace nexora::cli
