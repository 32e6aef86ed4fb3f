/*
 * Tests TDataEngine's compression. It covers round trips of repetitive and random data at several
 * levels and the zlib header. It also checks that damaged streams, empty input and an invalid
 * level raise NEXORA_UNCOMPRESS or NEXORA_COMPRESS. Finally it checks the error text, hooks that
 * replace the built-in routines, and TZlibLengthCounter. The fixture passes byte vectors to the
 * engine's pointer-and-length calls.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "engine/data_engine.h"
#include "engine/engine_error.h"
#include "test_support/raised_code.h"
#include "test_support/random_bytes.h"

namespace nexora {
namespace {

using testing::RandomBytes;

using TBytes = std::vector<std::uint8_t>;

// Text-like BLOB content: repetitive, so it compresses well.
TBytes TextLike(std::size_t length) {
  const std::string phrase = "Invoice line: 12 x widget @ 3.50 EUR; shipped to Berlin. ";
  TBytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    // Byte i takes the phrase character at i modulo the phrase length, raised by 0, 1 or 2 every
    // 997 bytes. Long inputs stay repetitive without being purely periodic.
    bytes[i] = static_cast<std::uint8_t>(phrase[i % phrase.size()] + (i / 997) % 3);
  }
  return bytes;
}

using testing::RaisedCode;

class Compression : public ::testing::Test {
protected:
  TBytes Compress(const TBytes &input, std::uint8_t level) {
    // The size is cast to the engine's 32-bit length type.
    return engine_.Compress(input.data(), static_cast<std::int32_t>(input.size()), level);
  }
  TBytes Decompress(const TBytes &input) {
    return engine_.Decompress(input.data(), static_cast<std::int32_t>(input.size()));
  }
  TDataEngine engine_;
};

TEST_F(Compression, RoundTripsAcrossSizesAndLevels) {
  struct TCase {
    TBytes Input;
    std::uint8_t Level;
  } cases[] = {
      {TextLike(1), 6},  {TextLike(255), 1},   {TextLike(4096), 9},   {TextLike(200000), 6},
      {RandomBytes(1, 1), 6}, {RandomBytes(1000, 2), 6}, {RandomBytes(70000, 3), 9}, {RandomBytes(4096, 4), 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Input.size());
    const TBytes packed = Compress(c.Input, c.Level);
    // At least the two header bytes are checked below.
    ASSERT_GE(packed.size(), 2u);
    // 0x78 marks deflate with a 32 KiB window. The two header bytes read as a 16-bit number must
    // divide evenly by 31.
    EXPECT_EQ(packed[0], 0x78) << "a zlib stream header";
    EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0) << "zlib header check bits";
    EXPECT_EQ(Decompress(packed), c.Input);
  }
}

TEST_F(Compression, TextShrinksAndIncompressibleDataGrowsTheBuffer) {
  const TBytes text = TextLike(100000);
  // 100000 bytes of text must shrink below 20000.
  EXPECT_LT(Compress(text, 6).size(), text.size() / 5);
  // Random data does not shrink: the first output guess is exceeded for tiny inputs
  // and the buffer grows until the stream ends.
  for (std::size_t size : {1u, 16u, 300u, 65536u}) {
    const TBytes noise = RandomBytes(size, static_cast<unsigned>(size));
    EXPECT_EQ(Decompress(Compress(noise, 9)), noise) << size;
  }
}

TEST_F(Compression, EmptyInputCompressesToAnEmptyStream) {
  // Even empty input yields a stream with a header and a trailer.
  const TBytes packed = Compress({}, 6);
  EXPECT_FALSE(packed.empty());
  EXPECT_TRUE(Decompress(packed).empty());
}

TEST_F(Compression, DamagedStreamsRaise15002) {
  const TBytes packed = Compress(TextLike(5000), 6);
  TBytes flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  TBytes badChecksum = packed;
  badChecksum.back() ^= 0x01;
  const TBytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  // A byte flipped mid-stream, an altered last byte of the Adler-32 trailer, half the stream,
  // nothing, a lone header byte and plain text that is no stream all raise the same code.
  const TBytes cases[] = {flipped, badChecksum, truncated, TBytes{}, TBytes{0x78}, TextLike(100)};
  for (const TBytes &damaged : cases) {
    EXPECT_EQ(RaisedCode([&] { Decompress(damaged); }), NEXORA_UNCOMPRESS) << damaged.size();
  }
}

TEST_F(Compression, InvalidLevelRaises15001) {
  // zlib levels run from 0 to 9, so 10 is rejected.
  EXPECT_EQ(RaisedCode([&] { Compress(TextLike(10), 10); }), NEXORA_COMPRESS);
}

TEST_F(Compression, ErrorsCarryTheMessageAndNoNames) {
  try {
    Decompress(TextLike(100));
    FAIL();
  } catch (const ENEXORAEngineError &error) {
    EXPECT_STREQ(error.what(), "NEXORA Engine Error # 15002 Error uncompressing data");
    // No table is involved, so the table name is empty.
    EXPECT_EQ(error.TableName(), "");
  }
}

TEST_F(Compression, HooksReplaceTheBuiltInRoutines) {
  // The compress hook appends the level and the decompress hook drops that last byte, so the pair
  // round-trips.
  engine_.Hooks().Compress = [](const void *in, std::int32_t n, std::uint8_t level, TBytes &out) {
    const auto *bytes = static_cast<const std::uint8_t *>(in);
    out.assign(bytes, bytes + n);
    out.push_back(level);
  };
  engine_.Hooks().Decompress = [](const void *in, std::int32_t n, TBytes &out) {
    const auto *bytes = static_cast<const std::uint8_t *>(in);
    out.assign(bytes, bytes + n - 1);
  };
  const TBytes value = TextLike(10);
  TBytes packed = Compress(value, 4);
  EXPECT_EQ(packed.back(), 4);
  EXPECT_EQ(Decompress(packed), value);
}

TEST_F(Compression, AnyExceptionFromAHookBecomesTheEngineError) {
  engine_.Hooks().Compress = [](const void *, std::int32_t, std::uint8_t, TBytes &) { throw 42; };
  engine_.Hooks().Decompress = [](const void *, std::int32_t, TBytes &) { throw std::runtime_error("broken"); };
  // Both a thrown int and a std::runtime_error are turned into the engine's error codes.
  EXPECT_EQ(RaisedCode([&] { Compress(TextLike(10), 6); }), NEXORA_COMPRESS);
  EXPECT_EQ(RaisedCode([&] { Decompress(TextLike(10)); }), NEXORA_UNCOMPRESS);
}

TEST_F(Compression, TheCountedLengthOfAValueFailsAsDecompressingFails) {
  const TBytes value = TextLike(20000);
  const TBytes stored = Compress(value, 6);
  TZlibLengthCounter whole;
  whole.Feed(stored.data(), static_cast<std::int32_t>(stored.size()));
  // Fed the whole stream, the counter reports the 20000 original bytes.
  EXPECT_EQ(engine_.DecompressedLength(whole), 20000);

  TZlibLengthCounter cut;
  cut.Feed(stored.data(), static_cast<std::int32_t>(stored.size() / 2));
  // A cut stream fails in the counter and in Decompress with the same code.
  EXPECT_EQ(RaisedCode([&] { engine_.DecompressedLength(cut); }), NEXORA_UNCOMPRESS);
  EXPECT_EQ(RaisedCode([&] { engine_.Decompress(stored.data(), static_cast<std::int32_t>(stored.size() / 2)); }),
            NEXORA_UNCOMPRESS);

  // DecompressHooked turns true once a Decompress hook is set, even one that does nothing.
  EXPECT_FALSE(engine_.DecompressHooked());
  engine_.Hooks().Decompress = [](const void *, std::int32_t, std::vector<std::uint8_t> &) {};
  EXPECT_TRUE(engine_.DecompressHooked());
}

} // namespace
} // namespace nexora
