#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace nexora::cli {

// The lines of an input stream as std::getline gives them (without their '\n'; a last line
// without one counts too), read in large blocks instead of a character at a time. Owns its
// buffer; reads the stream from where it stands to its end; one thread.
class TLineReader {
public:
  explicit TLineReader(std::istream &in) : in_(in) {}
  // The next line, valid until the next call; nothing at the end of the input.
  std::optional<std::string_view> Next();

private:
  std::istream &in_;
  std::string buffer_;    // text read and not yet handed out, from begin_
  std::size_t begin_ = 0;
  bool ended_ = false;    // the stream has given all it holds
};

} // namespace nexora::cli
