/*
 * Hands out lines as views into one growing buffer. Next looks for a newline from where its last
 * search stopped. Only when none is found does it move the unread tail to the front and read
 * another 1 MiB block behind it.
 */
#include "cli/line_reader.h"

#include <cstring>
#include <istream>

namespace nexora::cli {

namespace {

constexpr std::size_t Block = 1 << 20;

} // namespace

std::optional<std::string_view> TLineReader::Next() {
  for (std::size_t searched = begin_;;) {
    const char *start = buffer_.data() + begin_;
    if (const void *newline = std::memchr(buffer_.data() + searched, '\n', buffer_.size() - searched)) {
      const std::size_t length = static_cast<std::size_t>(static_cast<const char *>(newline) - start);
      begin_ += length + 1;
      return std::string_view(start, length);
    }
    if (ended_) {
      if (begin_ == buffer_.size()) {
        return std::nullopt;
      }
      // At the end of the stream, trailing text with no newline is still returned as a last line.
      const std::string_view last(start, buffer_.size() - begin_);
      begin_ = buffer_.size();
      return last;
    }
    // The unread part moves to the front and the next block follows it.
    buffer_.erase(0, begin_);
    begin_ = 0;
    // The search resumes at the new bytes, since the moved tail holds no newline.
    searched = buffer_.size();
    buffer_.resize(searched + Block);
    in_.read(buffer_.data() + searched, static_cast<std::streamsize>(Block));
    buffer_.resize(searched + static_cast<std::size_t>(in_.gcount()));
    ended_ = !in_;
  }
}

} // namespace nexora::cli
