// nexora-demo-table DIR: makes the demo table DIR/photos (5,000 records with BLOBs of a
// realistic size mix) for the histogram tool, through nexora-table's create and load
// commands. A table already there that verifies clean is kept; anything else is made anew.
// Deterministic: the same table every time.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/table_tool.h"

namespace {

// Records are numbered from 1 in main, and their titles carry that number.
constexpr int RecordCount = 5000;
// The generator in TRecordMaker starts from this fixed seed, so every draw, and with it every
// record, repeats from run to run.
constexpr std::uint32_t Seed = 20261212;
constexpr const char *TableName = "photos";
// The files one table occupies; main removes all of them before creating, so nothing of a table
// that failed verification survives.
constexpr std::array<const char *, 3> Extensions = {".dat", ".idx", ".blb"};

// Of every hundred photos: how many are missing, large (10 to 60 KB); the rest are
// thumbnails of 1 to 8 KB.
constexpr int MissingPercent = 8;
// A draw of 0 to 99 below 8 leaves the photo null, 8 to 13 makes a large one, and 14 to 99 a
// thumbnail: a draw of 10 gives a large photo.
constexpr int LargePercent = 6;
constexpr int ThumbnailMin = 1024, ThumbnailMax = 8 * 1024;
constexpr int LargeMin = 10 * 1024, LargeMax = 60 * 1024;
// The small BLOB field: an icon of 40 to 900 bytes, missing in one record of twenty.
constexpr int IconMin = 40, IconMax = 900, IconMissingPercent = 5;
// Notes take 0 to this many words, and zero words store null.
constexpr int NotesMaxWords = 300;

// Written to a file next to the table and passed to the create command; records give no Id, and
// ById is the primary index on it.
nlohmann::json Schema() {
  return {{"description", "Photos of the histogram demo"},
          {"blobBlockSize", 512},
          {"fields",
           {{{"name", "Id"}, {"type", "ftAutoInc"}},
            {{"name", "Title"}, {"type", "ftString"}, {"size", 40}},
            {{"name", "Photo"}, {"type", "ftGraphic"}},
            {{"name", "Notes"}, {"type", "ftMemo"}, {"compression", 6}},
            {{"name", "Icon"}, {"type", "ftBlob"}}}},
          {"indexes", {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}}}}};
}

// Base64 with '=' padding: each group of three bytes gives four characters, and a short last group
// pads, so four bytes give one full group plus two characters and "==".
std::string Base64(const std::vector<std::uint8_t> &bytes) {
  static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // (n + 2) / 3 * 4 is the exact output length: five bytes give eight characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing trailing bytes count as zero, so a short last group shifts exactly like a full one.
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    text += Digits[(group >> 18) & 63];
    text += Digits[(group >> 12) & 63];
    text += left > 1 ? Digits[(group >> 6) & 63] : '=';
    text += left > 2 ? Digits[group & 63] : '=';
  }
  return text;
}

// Every value comes from one generator in a fixed order of calls, so reordering or adding a draw
// in Next changes every later record.
class TRecordMaker {
public:
  nlohmann::json Next(int number) {
    nlohmann::json record = {{"Title", "Photo " + std::to_string(number)}};
    const int kind = Between(0, 99);
    if (kind < MissingPercent) {
      record["Photo"] = nullptr;
    } else if (kind < MissingPercent + LargePercent) {
      record["Photo"] = Blob(Between(LargeMin, LargeMax));
    } else {
      record["Photo"] = Blob(Between(ThumbnailMin, ThumbnailMax));
    }
    record["Notes"] = Notes(Between(0, NotesMaxWords));
    // Decides missing first, then draws the size only for a present icon, which keeps the order of
    // draws fixed.
    record["Icon"] = Between(0, 99) < IconMissingPercent ? nlohmann::json(nullptr) : Blob(Between(IconMin, IconMax));
    return record;
  }

private:
  // Bounds are inclusive; a fresh distribution per call still draws from the shared generator.
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  nlohmann::json Blob(int size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (std::uint8_t &byte : bytes) {
      // Keeps only the low byte of each 32-bit draw.
      byte = static_cast<std::uint8_t>(random_());
    }
    return {{"base64", Base64(bytes)}};
  }
  nlohmann::json Notes(int words) {
    static constexpr std::array<const char *, 8> Words = {"sunset", "harbour", "portrait", "street",
                                                          "winter", "garden", "bridge", "market"};
    if (words == 0) {
      return nullptr;
    }
    std::string text;
    for (int i = 0; i < words; ++i) {
      text += (i == 0 ? "" : " ");
      text += Words[static_cast<std::size_t>(Between(0, static_cast<int>(Words.size()) - 1))];
    }
    return text;
  }

  std::mt19937 random_{Seed};
};

// One nexora-table command; its output is not wanted, its errors are.
int Tool(const std::vector<std::string> &arguments, std::istream &in) {
  // The tool's normal output is collected and dropped, while its errors go to standard error.
  std::ostringstream out;
  return nexora::cli::RunTableTool(arguments, in, out, std::cerr);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "Usage: nexora-demo-table DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string table = (dir / TableName).string();
  std::istringstream none;
  // A table already present is kept only when verify returns 0; otherwise it is rebuilt.
  if (std::filesystem::exists(table + ".dat")) {
    if (Tool({"verify", table}, none) == 0) {
      std::cout << table << ".dat is there already\n";
      return 0;
    }
    std::cerr << "nexora-demo-table: " << table << " does not verify; making it anew\n";
  }
  std::filesystem::create_directories(dir);
  // std::filesystem::remove returns false for a missing file without throwing, so a partial set of
  // files is cleared too.
  for (const char *extension : Extensions) {
    std::filesystem::remove(table + extension);
  }
  const std::string schemaPath = (dir / (std::string(TableName) + ".schema.json")).string();
  // The temporary stream is flushed and closed at the end of this statement, before create reads
  // the file.
  std::ofstream(schemaPath) << Schema().dump(2) << '\n';
  if (Tool({"create", table, "--schema", schemaPath}, none) != 0) {
    return 1;
  }
  // One JSON object per line, fed to the load command as its input.
  std::stringstream records;
  TRecordMaker maker;
  for (int number = 1; number <= RecordCount; ++number) {
    records << maker.Next(number).dump() << '\n';
  }
  if (Tool({"load", table}, records) != 0) {
    return 1;
  }
  std::cout << "made " << table << ".dat with " << RecordCount << " records\n";
  return 0;
}
