/*
 * Formats records as JSON lines. The constructor maps each field to a member slot, merging
 * repeated names, RecordID included, into the first slot with that name, and builds each slot's
 * escaped key once. AppendLine writes every value into values_ and records its span for its slot,
 * so a later field with the same name replaces the span. It then prints the keys in slot order,
 * each with the last span written for it.
 */
#include "cli/record_json.h"

#include <algorithm>

#include "cli/field_json.h"
#include "cli/json_output.h"
#include "cli/text_codec.h"

namespace nexora::cli {

namespace {

constexpr std::size_t RecordIdMember = 0;

} // namespace

TRecordJsonWriter::TRecordJsonWriter(TDataCursor &cursor) : cursor_(cursor) {
  std::vector<std::string> names = {"RecordID"};
  for (std::int16_t number = 1; number <= cursor.FieldCount(); ++number) {
    const std::string name = Windows1252ToUtf8(cursor.FieldDef(number).Name());
    const auto found = std::find(names.begin(), names.end(), name);
    // For example, fields A, RecordID, A give names [RecordID, A] and memberOfField_ [1, 0, 1].
    memberOfField_.push_back(static_cast<std::size_t>(found - names.begin()));
    if (found == names.end()) {
      names.push_back(name);
    }
  }
  for (const std::string &name : names) {
    std::string key;
    AppendJsonString(name, key);
    key.push_back(':');
    keys_.push_back(std::move(key));
  }
  valueSpans_.resize(keys_.size());
}

void TRecordJsonWriter::AppendLine(std::span<const std::uint8_t> image, std::string &out) {
  values_.clear();
  const auto fill = [&](std::size_t member, auto &&append) {
    const std::size_t begin = values_.size();
    append();
    valueSpans_[member] = {begin, values_.size() - begin};
  };
  fill(RecordIdMember, [&] { AppendJsonInteger(cursor_.View(image).RecordID(), values_); });
  for (std::int16_t number = 1; number <= cursor_.FieldCount(); ++number) {
    fill(memberOfField_[static_cast<std::size_t>(number - 1)],
         [&] { AppendFieldJson(cursor_, number, image, values_); });
  }
  out.push_back('{');
  for (std::size_t member = 0; member < keys_.size(); ++member) {
    if (member > 0) {
      out.push_back(',');
    }
    out += keys_[member];
    // Values whose spans were replaced stay in values_ but are never printed.
    out.append(values_, valueSpans_[member].first, valueSpans_[member].second);
  }
  out += "}\n";
}

} // namespace nexora::cli
