#include "cli/json_output.h"

#include <memory>

#include "cli/json_value.h"
#include "cli/text_codec.h"

namespace nexora::cli {

namespace {

// The serializer's output: appended to whichever string the current call names.
class TStringOutput : public nlohmann::detail::output_adapter_protocol<char> {
public:
  void Target(std::string &out) { out_ = &out; }
  void write_character(char c) override { out_->push_back(c); }
  void write_characters(const char *text, std::size_t length) override { out_->append(text, length); }

private:
  std::string *out_ = nullptr;
};

// The library's serializer and a string value to hand it, kept for the thread: making them
// for every value (an output adapter, a locale look-up, a 512-byte buffer) would cost more
// than most values' text.
class TPrinter {
public:
  void Print(const TJson &value, std::string &out) {
    output_->Target(out);
    serializer_.dump(value, false, false, 0);
  }
  // The string value, holding the text, in the place of the one before.
  const TJson &String(std::string_view utf8) {
    text_.get_ref<TJson::string_t &>().assign(utf8);
    return text_;
  }

private:
  std::shared_ptr<TStringOutput> output_ = std::make_shared<TStringOutput>();
  nlohmann::detail::serializer<TJson> serializer_{output_, ' ', TJson::error_handler_t::strict};
  TJson text_ = TJson::string_t();
};

TPrinter &ThreadPrinter() {
  thread_local TPrinter printer;
  return printer;
}

} // namespace

void AppendJsonString(std::string_view utf8, std::string &out) {
  const std::size_t start = out.size();
  TPrinter &printer = ThreadPrinter();
  try {
    printer.Print(printer.String(utf8), out);
  } catch (...) {
    out.resize(start);
    throw;
  }
}

void AppendJsonInteger(std::int64_t value, std::string &out) { ThreadPrinter().Print(TJson(value), out); }

void AppendJsonDouble(double value, std::string &out) { ThreadPrinter().Print(TJson(value), out); }

void AppendJsonBool(bool value, std::string &out) { ThreadPrinter().Print(TJson(value), out); }

void AppendJsonNull(std::string &out) { ThreadPrinter().Print(TJson(nullptr), out); }

void AppendJsonBytes(std::span<const std::uint8_t> bytes, std::string &out) {
  out += R"({"base64":")";
  AppendBase64(bytes, out);
  out += R"("})";
}

} // namespace nexora::cli
