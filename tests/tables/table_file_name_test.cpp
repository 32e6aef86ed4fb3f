#include "tables/table_file_name.h"

#include <gtest/gtest.h>

namespace nexora {
namespace {

struct TNameCase {
  const char *Given;
  const char *Directory;
  const char *BaseName;
};

TEST(TableFileName, ATableNameSplitsIntoDirectoryAndBaseNameWithoutTheDataExtension) {
  const TNameCase cases[] = {
      {"orders", "", "orders"},
      {"orders.dat", "", "orders"},
      {"ORDERS.DAT", "", "ORDERS"},                     // the extension without regard to case
      {"/data/orders.dat", "/data/", "orders"},
      {"\\data\\sub\\orders.Dat", "/data/sub/", "orders"}, // a caller's backslashes
      {"  /data/orders.dat \t", "/data/", "orders"},   // blanks around the name
      {"orders.idx", "", "orders.idx"},                 // another extension stays
      {"orders.dat.dat", "", "orders.dat"},             // only the last one goes
      {".dat", "", ".dat"},                             // nothing left but the extension: kept
      {"/data/", "/data/", ""},
      {"", "", ""},
  };
  for (const TNameCase &c : cases) {
    const TTableFileName parsed = ParseTableFileName(c.Given, ".dat");
    EXPECT_EQ(parsed.Directory, c.Directory) << c.Given;
    EXPECT_EQ(parsed.BaseName, c.BaseName) << c.Given;
  }
}

TEST(TableFileName, FilesAreTheDirectoryTheBaseNameAndOneExtension) {
  for (const char *extension : {".dat", ".idx", ".blb"}) {
    EXPECT_EQ(TableFileName("/data/", "orders", extension), std::string("/data/orders") + extension);
  }
  EXPECT_EQ(TableFileName("", "orders", ".dat"), "orders.dat");
  EXPECT_EQ(WithoutDataExtension("orders.DAT", ".dat"), "orders");
  EXPECT_EQ(WithoutDataExtension("orders.tbl", ".dat"), std::nullopt);
  EXPECT_EQ(WithoutDataExtension("orders.tbl", ".tbl"), "orders"); // the engine's setting decides
  EXPECT_EQ(SlashedPath("C:\\data\\orders.dat"), "C:/data/orders.dat");
}

} // namespace
} // namespace nexora
