// Walking a table of 200,000 records from first to last reading every field's value:
// through the table component (its ring of record buffers and typed fields) beside the
// same walk through the cursor alone, in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_table.h"
#include "components/nexora_table.h"
#include "cursor/data_cursor.h"
#include "storage/record/field_values.h"
#include "tables/data_session.h"

namespace {

using namespace nexora;

constexpr std::int32_t RecordTotal = 200'000;

// The table "walk" (Id integer, the primary index; Name string of 20; Amount float; Day
// date) in a temporary directory, a cursor on it through an engine of its own and a table
// component on it through the default engine component.
struct TWalkTables {
  TWalkTables() : path((std::filesystem::temp_directory_path() / "nexora-table-walk-bench").string()) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    engine.Start("nexora.lck");
    directory = &OpenDirectory(CreateSession(engine), "bench", path);
    const TTableDefinition definition =
        KeyedTableDefinition({{"Id", ftcInteger}, {"Name", ftcString, 20}, {"Amount", ftcFloat}, {"Day", ftcDate}});
    directory->CreateTable("walk", definition);
    cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName("walk");
    cursor->Open();
    directory->StartTransaction(std::vector<std::string>{"walk"});
    for (std::int64_t id = 1; id <= RecordTotal; ++id) {
      std::vector<std::uint8_t> image = cursor->InitNewRecord();
      WriteFieldValue(cursor->FieldDef(1), image, id, 0);
      WriteFieldValue(cursor->FieldDef(2), image, "customer " + std::to_string(id * 7919 % 100'003), 0);
      WriteFieldValue(cursor->FieldDef(3), image, static_cast<double>(id) / 4, 0);
      WriteFieldValue(cursor->FieldDef(4), image, TDateValue{730'000 + static_cast<std::int32_t>(id % 3000)}, 0);
      cursor->InsertRecord(image, false);
    }
    directory->Commit();
    table.SetTableName(path + "/walk.dat");
    table.Open();
  }
  ~TWalkTables() {
    table.Close();
    cursor.reset();
    std::filesystem::remove_all(path);
  }

  std::string path;
  TDataEngine engine;
  TDataDirectory *directory = nullptr;
  std::unique_ptr<TDataCursor> cursor;
  TNEXORATable table;
};

TWalkTables &Tables() {
  static TWalkTables tables;
  return tables;
}

void BM_CursorWalk(benchmark::State &state) {
  TDataCursor &cursor = *Tables().cursor;
  std::vector<std::uint8_t> image(cursor.RecordSize());
  for (auto _ : state) {
    std::size_t values = 0;
    cursor.First();
    while (cursor.Next(image.data()) == NEXORA_NONE) {
      for (std::int16_t field = 1; field <= cursor.FieldCount(); ++field) {
        const TFieldValue value = ReadFieldValue(cursor.FieldShape(field), image);
        values += value.index();
      }
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * RecordTotal);
}
BENCHMARK(BM_CursorWalk)->Unit(benchmark::kMillisecond);

void BM_TableWalk(benchmark::State &state) {
  TNEXORATable &table = Tables().table;
  std::vector<TField *> fields;
  for (std::size_t i = 0; i < table.FieldCount(); ++i) {
    fields.push_back(&table.Fields(i));
  }
  for (auto _ : state) {
    std::size_t values = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      for (TField *field : fields) {
        const Variant value = field->Value();
        values += value.index();
      }
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * RecordTotal);
}
BENCHMARK(BM_TableWalk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
