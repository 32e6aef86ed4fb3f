#!/usr/bin/env bash
# The verification example on the README's example table: clean, then with one record's
# stored hash changed, and on a table that is missing.
# Arguments: the nexora-table program, the verify_table program, the examples folder.
set -euo pipefail
table_tool=$1
verify_table=$2
examples=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$table_tool" create "$dir/orders" --schema "$examples/orders.schema.json"
"$table_tool" load "$dir/orders" < "$examples/orders.jsonl" > /dev/null
"$verify_table" "$dir/orders.dat" > "$dir/clean.txt"
diff -u - "$dir/clean.txt" <<'TEXT'
0 problems
TEXT

# One byte of the record hash of physical record 2 (at 9 in the record; records follow the
# 512-byte header and 768 bytes per field definition).
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
fields=$(u16 "$dir/orders.dat" 47)
record_size=$(u16 "$dir/orders.dat" 45)
offset=$((512 + 768 * fields + record_size + 9))
printf '\xa5' | dd of="$dir/orders.dat" bs=1 seek="$offset" conv=notrunc status=none
status=0
"$verify_table" "$dir/orders.dat" > "$dir/damaged.txt" || status=$?
test "$status" -eq 1
diff -u - "$dir/damaged.txt" <<'TEXT'
check=records	record=2	recordID=2	Invalid record hash for physical record # 2 (logical record ID of 2)
1 problems
TEXT
# The problem's text is the one nexora-table verify prints.
"$table_tool" verify "$dir/orders" > "$dir/tool.txt" || true
diff -u "$dir/tool.txt" <(cut -f4 "$dir/damaged.txt" | head -n 1)

# A missing table is an error with the engine's message, exit status 1.
status=0
"$verify_table" "$dir/missing.dat" 2> "$dir/error.txt" || status=$?
test "$status" -eq 1
grep -q "does not exist" "$dir/error.txt"
