/*
 * Normalises path text for sessions: trimmed, with forward slashes and a trailing "/". When the
 * system's temporary or current directory cannot be had, it falls back to a fixed default. It also
 * recognises the in-memory database name.
 */
#include "tables/session_paths.h"

#include <filesystem>
#include <system_error>

#include "support/short_text.h"
#include "tables/table_file_name.h"

namespace nexora {

bool IsMemoryDatabaseName(std::string_view databaseName) {
  return SameText(TrimText(databaseName), MemoryDatabaseName);
}

std::string DirectoryPathText(std::string_view path) {
  std::string text = SlashedPath(TrimText(path));
  // Empty text is left empty so that an unset path never becomes the root "/".
  if (!text.empty() && text.back() != '/') {
    text.push_back('/');
  }
  return text;
}

std::string TemporaryFilesDirectory() {
  std::error_code error;
  // The error_code overload reports failure instead of throwing, which lets the function fall back
  // to "/tmp/".
  const std::filesystem::path path = std::filesystem::temp_directory_path(error);
  const std::string text = error ? std::string() : DirectoryPathText(path.string());
  return text.empty() ? "/tmp/" : text;
}

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  const std::string text = error ? std::string() : DirectoryPathText(path.string());
  return text.empty() ? "./" : text;
}

} // namespace nexora
