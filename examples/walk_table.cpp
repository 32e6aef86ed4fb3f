// Opens a table by the path of its data file, walks every record and prints each field's
// value as text (the table's Windows-1252 bytes shown as UTF-8); a BLOB field shows its size
// in bytes. Usage: walk_table DIR/TABLE.dat
#include <exception>
#include <iostream>

#include "components/nexora_table.h"
#include "platform/os/unicode_text.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: walk_table TABLE.dat\n";
    return 2;
  }
  try {
    nexora::TNEXORATable table;
    table.SetTableName(argv[1]);
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      for (std::size_t i = 0; i < table.FieldCount(); ++i) {
        nexora::TField &field = table.Fields(i);
        std::cout << (i == 0 ? "" : "\t") << nexora::Windows1252ToUtf8(field.FieldName()) << "=";
        if (field.IsBlob()) {
          std::cout << table.CreateBlobStream(field, nexora::bmRead)->Size() << " bytes";
        } else {
          std::cout << nexora::Windows1252ToUtf8(field.AsString());
        }
      }
      std::cout << '\n';
    }
    table.Close();
  } catch (const std::exception &error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
