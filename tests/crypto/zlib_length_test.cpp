/*
 * Checks that TZlibLengthCounter, fed a zlib stream in pieces, reports exactly the length
 * ZlibDecompress gives and throws EZlibError on the inputs where ZlibDecompress throws. Inputs
 * from Runs and RandomBytes are compressed at several levels. CountInPieces then splits each
 * stream at random points, so piece boundaries land anywhere inside headers, blocks and the
 * trailer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "crypto/zlib_codec.h"
#include "test_support/random_bytes.h"

namespace nexora {
namespace {

using testing::RandomBytes;

using TBytes = std::vector<std::uint8_t>;

// Long runs and short random stretches: expands to many times its compressed size.
TBytes Runs(std::size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  TBytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    // Each fourth stretch of 300 bytes is random and the rest hold i / 1000 cut to a byte. For
    // example, bytes 0 to 299 are random, 300 to 1199 are all 0, and 1200 to 1499 are random
    // again.
    bytes[i] = (i / 300) % 4 == 0 ? static_cast<std::uint8_t>(generator()) : static_cast<std::uint8_t>(i / 1000);
  }
  return bytes;
}

// Feeds the stream in pieces of random length (1 to maxPiece bytes) and finishes.
std::int64_t CountInPieces(const TBytes &stream, std::size_t maxPiece, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<std::size_t> piece(1, maxPiece);
  TZlibLengthCounter counter;
  for (std::size_t at = 0; at < stream.size();) {
    // Clipping the last piece to what remains makes the pieces cover the stream once with no gap.
    // Even with maxPiece equal to the stream size, the first draw may be shorter, so the stream
    // can still arrive in several pieces.
    const std::size_t n = std::min(piece(generator), stream.size() - at);
    counter.Feed(stream.data() + at, static_cast<std::int32_t>(n));
    at += n;
  }
  return counter.Finish();
}

TEST(ZlibLengthCounter, CountsWhatDecompressingGivesWhateverThePieces) {
  struct TCase {
    const char *name;
    TBytes value;
    std::uint8_t level;
  };
  const TCase cases[] = {
      {"one byte", TBytes{42}, 6},
      {"random, stored level 0", RandomBytes(5000, 1), 0},
      {"random, level 9", RandomBytes(70000, 2), 9},
      {"runs, level 1", Runs(200000, 3), 1},
      {"runs, level 6", Runs(1000000, 4), 6},
      {"zeros, level 9", TBytes(3000000, 0), 9},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    const TBytes stream = ZlibCompress(test.value.data(), static_cast<std::int32_t>(test.value.size()), test.level);
    const auto expected = static_cast<std::int64_t>(
        ZlibDecompress(stream.data(), static_cast<std::int32_t>(stream.size())).size());
    // Proving the round trip first means a mismatch below is the counter's, not the codec's.
    ASSERT_EQ(expected, static_cast<std::int64_t>(test.value.size()));
    for (const std::size_t maxPiece : {std::size_t{1}, std::size_t{17}, std::size_t{494}, stream.size()}) {
      SCOPED_TRACE(maxPiece);
      // Seeding with maxPiece gives each piece size its own split that repeats on every run.
      EXPECT_EQ(CountInPieces(stream, maxPiece, static_cast<unsigned>(maxPiece)), expected);
    }
  }
}

TEST(ZlibLengthCounter, FailsWhereDecompressingFails) {
  const TBytes value = Runs(50000, 7);
  const TBytes stream = ZlibCompress(value.data(), static_cast<std::int32_t>(value.size()), 6);
  TBytes damaged = stream;
  damaged[damaged.size() / 2] ^= 0xFF;
  TBytes badHeader = stream;
  badHeader[0] = 0x00;
  const TBytes truncated(stream.begin(), stream.end() - 10);
  TBytes trailing = stream;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  struct TCase {
    const char *name;
    const TBytes &input;
  };
  const TCase cases[] = {{"damaged in the middle", damaged},
                         {"bad header", badHeader},
                         {"truncated", truncated},
                         {"bytes after the end", trailing},
                         {"plain bytes", value}};
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    // Each case expects whatever ZlibDecompress does, so the loop checks that the two agree, not
    // that they fail.
    bool decompressFails = false;
    std::int64_t decompressed = -1;
    try {
      decompressed = static_cast<std::int64_t>(
          ZlibDecompress(test.input.data(), static_cast<std::int32_t>(test.input.size())).size());
    } catch (const EZlibError &) {
      decompressFails = true;
    }
    // Piece sizes of 1 and 300 split the damage point, the header or the trailer differently each
    // time.
    for (const std::size_t maxPiece : {std::size_t{1}, std::size_t{300}, test.input.size()}) {
      SCOPED_TRACE(maxPiece);
      if (decompressFails) {
        EXPECT_THROW(CountInPieces(test.input, maxPiece, 11), EZlibError);
      } else {
        EXPECT_EQ(CountInPieces(test.input, maxPiece, 11), decompressed);
      }
    }
  }
  // Bytes after the end are ignored by both; a damaged stream fails both.
  EXPECT_EQ(CountInPieces(trailing, 5, 1), static_cast<std::int64_t>(value.size()));
  EXPECT_THROW(CountInPieces(damaged, 5, 1), EZlibError);
  // Nothing fed is no stream, as an empty input is for ZlibDecompress.
  TZlibLengthCounter empty;
  EXPECT_THROW(empty.Finish(), EZlibError);
}

} // namespace
} // namespace nexora
