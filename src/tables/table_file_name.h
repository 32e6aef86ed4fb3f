#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nexora {

// The names of a table's files, built and parsed here alone. A table is a base name in a
// directory; each of its files is the directory's path, the base name and one extension
// (the engine's settings name them: ".dat" for the data, ".idx" for the indexes, ".blb"
// for the BLOBs by default). A caller's "\" is read as "/" wherever a path or a table name
// enters. Pure text work; any thread; raises nothing but std::bad_alloc.

// The path with every "\" turned into "/".
std::string SlashedPath(std::string_view path);

// A table name as a caller gives it ("/data/orders.dat", "orders", "sub\ORDERS.DAT"),
// blanks and control characters around it dropped: the directory up to its last "/"
// (ending in "/", empty when there is none) and the base name after it, without the data
// extension (WithoutDataExtension).
struct TTableFileName {
  std::string Directory;
  std::string BaseName;
};
TTableFileName ParseTableFileName(std::string_view name, std::string_view dataExtension);

// The name without the data extension when it ends in it (without regard to case) and
// holds more than the extension; nothing otherwise.
std::optional<std::string_view> WithoutDataExtension(std::string_view name, std::string_view dataExtension);

// One file of a table: the directory's path (ending in "/", or empty), the base name and the
// extension.
std::string TableFileName(std::string_view directoryPath, std::string_view baseName, std::string_view extension);

} // namespace nexora
