#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nexora::fuzz {

// The entries the fuzz targets and the corpus replay share: each takes one input, drives the
// table tool with it and returns normally whatever the input holds; a crash, a sanitizer
// report or an abort is the finding. An abort also marks a broken promise of the tool
// (named at the call), or a descriptor the run left open. Each input runs from a fresh
// state, so that a finding repeats with its input alone: a new temporary directory removed
// afterwards, an engine component of its own (sessions, databases, open tables) and no
// injected OS fault. One input at a time per process.

// The input is three table files packed by PackTableFiles; the table is opened, dumped in
// primary, secondary and natural order, verified, walked by the histogram run (all BLOB
// fields in one pass, then field by field), and a record changed and deleted.
void FuzzTableFiles(std::span<const std::uint8_t> input);
// The input is the standard input of a load into a table holding every field kind, loaded
// record by record; the table is dumped and verified afterwards. Each line the fast reader
// serves must be the value the library's reader builds from it.
void FuzzJsonLines(std::span<const std::uint8_t> input);
// The input is a record stream imported record by record into the every-kind table of
// FuzzJsonLines; the table must dump and verify clean, and its export must import into a
// fresh copy of that table and dump the same.
void FuzzRecordStreams(std::span<const std::uint8_t> input);
// The input is a table schema; a table that create accepts must open and verify clean.
void FuzzSchema(std::span<const std::uint8_t> input);
// The input is the journal of a small table of a few records (its write-outs' journals
// make the corpus); the table is dumped: it must be refused with 8966 and the journal kept
// as it was, or open with the journal gone and verify clean.
void FuzzJournalReplay(std::span<const std::uint8_t> input);

// Data, index and BLOB file bytes as one input: the data and index lengths (32 bits each,
// little-endian), then the three files' bytes; the BLOB file takes the rest.
std::vector<std::uint8_t> PackTableFiles(std::span<const std::uint8_t> data, std::span<const std::uint8_t> index,
                                         std::span<const std::uint8_t> blob);

} // namespace nexora::fuzz
