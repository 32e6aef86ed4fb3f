#pragma once

#include <string>
#include <string_view>

namespace nexora::testing {

// The schema of the crash tests: integer key, indexed string and a text BLOB with a
// full-text index, so that every write-out touches the data, index and BLOB files. With a
// password, an encrypted table.
inline std::string CrashSchema(int blobBlockSize, std::string_view password = {}) {
  std::string schema = R"({"blobBlockSize": )" + std::to_string(blobBlockSize) + R"(,
    "fields": [{"name": "Id", "type": "ftInteger", "required": true},
               {"name": "Name", "type": "ftString", "size": 40},
               {"name": "Body", "type": "ftMemo"}],
    "indexes": [{"name": "ById", "primary": true, "fields": "Id"}, {"name": "ByName", "fields": "Name"}],
    "textIndexFields": "Body")";
  if (!password.empty()) {
    schema += R"(, "password": ")" + std::string(password) + "\"";
  }
  return schema + "}";
}

// Records first to first + count - 1 of that schema as JSON lines, with bodies of 0 to
// about 900 bytes, so that BLOB chains of none to a few blocks come and go.
inline std::string CrashRecords(int first, int count) {
  std::string lines;
  for (int id = first; id < first + count; ++id) {
    std::string body;
    for (int word = 0; word < (id * 31) % 150; ++word) {
      body += "v" + std::to_string((id * 11 + word) % 97) + " ";
    }
    lines += R"({"Id": )" + std::to_string(id) + R"(, "Name": "name )" + std::to_string((id * 7919) % 1000) +
             R"(", "Body": ")" + body + "\"}\n";
  }
  return lines;
}

} // namespace nexora::testing
