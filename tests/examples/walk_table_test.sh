#!/usr/bin/env bash
# The README's example: a table made with nexora-table, walked by the example program.
# Arguments: the nexora-table program, the walk_table program, the examples folder.
set -euo pipefail
table_tool=$1
walk_table=$2
examples=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$table_tool" create "$dir/orders" --schema "$examples/orders.schema.json"
"$table_tool" load "$dir/orders" < "$examples/orders.jsonl" > /dev/null
"$walk_table" "$dir/orders.dat" > "$dir/walk.txt"
diff -u - "$dir/walk.txt" <<'TEXT'
OrderNo=1	Customer=Zoë Müller	Placed=2026-12-01 09:30:00.000	Total=129.90	Paid=True	Notes=32 bytes	Scan=8 bytes
OrderNo=2	Customer=Anders Berg	Placed=2026-12-02 14:05:12.250	Total=15.00	Paid=False	Notes=0 bytes	Scan=0 bytes
OrderNo=3	Customer=zoë müller	Placed=2026-12-03 08:00:00.000	Total=7.50	Paid=True	Notes=12 bytes	Scan=0 bytes
TEXT
# Field names outside ASCII, stored in the table's code page, print as the schema gave them.
cat > "$dir/sizes.schema.json" <<'JSON'
{"fields": [{"name": "Nr", "type": "ftAutoInc"}, {"name": "Größe", "type": "ftString", "size": 10}],
 "indexes": [{"name": "ByNr", "primary": true, "fields": "Nr"}]}
JSON
"$table_tool" create "$dir/sizes" --schema "$dir/sizes.schema.json"
echo '{"Größe": "groß"}' | "$table_tool" load "$dir/sizes" > /dev/null
"$walk_table" "$dir/sizes.dat" > "$dir/sizes.txt"
diff -u - "$dir/sizes.txt" <<'TEXT'
Nr=1	Größe=groß
TEXT
# A missing table is an error with the engine's message, exit status 1.
if "$walk_table" "$dir/missing.dat" 2> "$dir/error.txt"; then
  exit 1
fi
grep -q "does not exist" "$dir/error.txt"
