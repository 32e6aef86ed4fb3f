/*
 * Wraps zlib for compressing and decompressing whole values into vectors that grow as needed. Each
 * thread keeps one deflate stream per level and one inflate stream: each is set up on first use
 * and reset afterwards, and is ended when the thread exits. Output grows in steps while zlib
 * reports that it needs more room. TZlibLengthCounter inflates a stream given in pieces through a
 * fixed window and keeps only the count. Every failure becomes an EZlibError carrying zlib's
 * status.
 */
#include "crypto/zlib_codec.h"

#include <array>
#include <string>

namespace nexora {

const char *ZlibVersion() { return zlibVersion(); }
namespace {

constexpr std::size_t GrowthUnit = 256;
constexpr int WindowBits = 15;
constexpr int MemoryLevel = 8;

// Rounds down to a multiple of 256; for example, 1000 becomes 768.
std::size_t RoundDownToUnit(std::size_t size) { return size - size % GrowthUnit; }

[[noreturn]] void Fail(const char *what, int status) {
  throw EZlibError(std::string(what) + " failed with zlib status " + std::to_string(status));
}

// A zlib stream kept by one thread and reset before each value: setting up zlib's state
// (about a quarter of a megabyte for deflate) costs more than compressing a small value.
template <int (*End)(z_streamp)> class TKeptStream {
public:
  TKeptStream() = default;
  TKeptStream(const TKeptStream &) = delete;
  TKeptStream &operator=(const TKeptStream &) = delete;
  // Only a stream that was set up is ended.
  ~TKeptStream() {
    if (ready_) {
      End(&stream_);
    }
  }
  z_stream &Stream() { return stream_; }
  bool Ready() const { return ready_; }
  void SetReady() { ready_ = true; }

private:
  z_stream stream_{};
  bool ready_ = false;
};

constexpr std::uint8_t MaxLevel = 9;

// This thread's deflate stream for the level, reset.
z_stream &DeflateStream(std::uint8_t level) {
  // One stream for each level from 0 to 9; the destructors end them when the thread exits.
  thread_local std::array<TKeptStream<deflateEnd>, MaxLevel + 1> streams;
  // Rejects levels above 9 before they are used as an array index.
  if (level > MaxLevel) {
    Fail("deflateInit", Z_STREAM_ERROR);
  }
  TKeptStream<deflateEnd> &kept = streams[level];
  if (!kept.Ready()) {
    const int status = deflateInit2(&kept.Stream(), level, Z_DEFLATED, WindowBits, MemoryLevel, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
      Fail("deflateInit", status);
    }
    kept.SetReady();
  } else {
    // A reset keeps zlib's allocated state and only starts a new stream.
    deflateReset(&kept.Stream());
  }
  return kept.Stream();
}

// This thread's inflate stream, reset.
z_stream &InflateStream() {
  thread_local TKeptStream<inflateEnd> kept;
  if (!kept.Ready()) {
    const int status = inflateInit(&kept.Stream());
    if (status != Z_OK) {
      Fail("inflateInit", status);
    }
    kept.SetReady();
  } else {
    inflateReset(&kept.Stream());
  }
  return kept.Stream();
}

void CheckLength(std::int32_t length) {
  if (length < 0) {
    throw EZlibError("negative input length");
  }
}

} // namespace

std::vector<std::uint8_t> ZlibCompress(const void *input, std::int32_t length, std::uint8_t level) {
  CheckLength(length);
  const auto n = static_cast<std::size_t>(length);
  // Starts with n plus 10% plus 12, rounded up to a multiple of 256. For n=1000 that is 1112, plus
  // 255 gives 1367, which rounds down to 1280.
  std::vector<std::uint8_t> output(RoundDownToUnit(n + n / 10 + 12 + GrowthUnit - 1));

  z_stream &stream = DeflateStream(level);
  int status = Z_OK;
  stream.next_in = static_cast<Bytef *>(const_cast<void *>(input));
  stream.avail_in = static_cast<uInt>(n);
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  // Z_BUF_ERROR and Z_OK without an end both mean zlib wants more output room, so the buffer grows
  // by 256 bytes.
  while ((status = deflate(&stream, Z_FINISH)) != Z_STREAM_END) {
    if (status != Z_OK && status != Z_BUF_ERROR) {
      Fail("deflate", status);
    }
    output.resize(output.size() + GrowthUnit);
    // resize may move the data, so next_out is set again from total_out, which counts from the
    // last reset.
    stream.next_out = output.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
  }
  output.resize(stream.total_out);
  return output;
}

std::vector<std::uint8_t> ZlibDecompress(const void *input, std::int32_t length) {
  CheckLength(length);
  const auto n = static_cast<std::size_t>(length);
  // An empty input is no stream; without this the growth step would be 0 for ever.
  if (n == 0) {
    throw EZlibError("empty input is not a zlib stream");
  }
  // The growth step is the input size rounded up to 256: 300 input bytes give 512, and 1 byte
  // gives 256.
  const std::size_t increment = RoundDownToUnit(n + GrowthUnit - 1);
  std::vector<std::uint8_t> output(increment);

  z_stream &stream = InflateStream();
  int status = Z_OK;
  stream.next_in = static_cast<Bytef *>(const_cast<void *>(input));
  stream.avail_in = static_cast<uInt>(n);
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  while ((status = inflate(&stream, Z_NO_FLUSH)) != Z_STREAM_END) {
    if (status != Z_OK && status != Z_BUF_ERROR) {
      Fail("inflate", status);
    }
    // All input used and still no end: the stream is truncated, and more room won't help.
    if (stream.avail_in == 0 && stream.avail_out != 0) {
      Fail("inflate (truncated stream)", status);
    }
    // The buffer grows only when it is full; with input left and room left, the loop simply calls
    // inflate again.
    if (stream.avail_out == 0) {
      output.resize(output.size() + increment);
      stream.next_out = output.data() + stream.total_out;
      stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
    }
  }
  output.resize(stream.total_out);
  return output;
}

TZlibLengthCounter::TZlibLengthCounter() {
  // A failed setup is kept in failure_: Feed then ignores every piece, and Finish raises with this
  // status.
  failure_ = inflateInit(&stream_);
  ready_ = failure_ == Z_OK;
}

TZlibLengthCounter::~TZlibLengthCounter() {
  if (ready_) {
    inflateEnd(&stream_);
  }
}

void TZlibLengthCounter::Feed(const void *input, std::int32_t length) {
  if (length < 0) {
    failure_ = Z_STREAM_ERROR;
  }
  // A zero-length piece is ignored and does not count as fed, so only zero-length pieces still
  // make Finish report an empty input.
  if (failure_ != Z_OK || ended_ || length <= 0) {
    return;
  }
  fed_ = true;
  stream_.next_in = static_cast<Bytef *>(const_cast<void *>(input));
  stream_.avail_in = static_cast<uInt>(length);
  // Until this piece is used up or the stream ends; the window is emptied whenever full.
  for (;;) {
    // The window is reused on every pass; only total_out keeps the count.
    stream_.next_out = window_.data();
    stream_.avail_out = static_cast<uInt>(window_.size());
    const int status = inflate(&stream_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      ended_ = true;
      return;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      failure_ = status;
      return;
    }
    // This piece is used up and the window is not full, so the stream waits for the next piece. A
    // full window loops again, because output may still be pending.
    if (stream_.avail_in == 0 && stream_.avail_out != 0) {
      return;
    }
  }
}

std::int64_t TZlibLengthCounter::Finish() {
  // A kept failure is reported before an empty or truncated input.
  if (failure_ != Z_OK) {
    Fail("inflate", failure_);
  }
  if (!fed_) {
    throw EZlibError("empty input is not a zlib stream");
  }
  if (!ended_) {
    Fail("inflate (truncated stream)", Z_BUF_ERROR);
  }
  return static_cast<std::int64_t>(stream_.total_out);
}

} // namespace nexora
