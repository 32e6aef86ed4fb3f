/*
 * Checks the record hash kept in bytes 9 to 24 of a record image. For a table without BLOBs it is
 * the digest of every byte from offset 25 to the end. Header bytes, BLOB slots, padding after a
 * BLOB table's last field and hidden fields are left out. StoreRecordHash writes the value
 * ComputeRecordHash returns, and a field offset past the image raises std::out_of_range.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "crypto/md5.h"
#include "record_test_support.h"
#include "storage/record/field_values.h"
#include "storage/record/record_hash.h"
#include "storage/record/record_layout.h"

namespace nexora {
namespace {

using testing::Field;
using testing::Laid;
using testing::RecordSizeOf;
using TBytes = std::vector<std::uint8_t>;

// The hash takes the 16 bytes after the 9 header bytes, so it starts at offset 9.
TDigest StoredHash(const TBytes &image) {
  TDigest hash;
  std::copy_n(image.begin() + 9, 16, hash.begin());
  return hash;
}

TEST(RecordHash, TableWithoutBlobsDigestsBytes25ToTheEnd) {
  const auto fields = Laid({Field(ftcInteger), Field(ftcString, fstNone, 10)});
  TBytes image(RecordSizeOf(fields));
  // Filling with 1, 2, 3, ... gives every byte a distinct value, so a digest over the wrong range
  // would not match.
  std::iota(image.begin(), image.end(), std::uint8_t{1});
  StoreRecordHash(fields, image);
  EXPECT_EQ(StoredHash(image), DigestBytes(image.data() + 25, image.size() - 25));
  // Header bytes are not covered.
  image[0] = 1;
  image[5] = 99;
  EXPECT_EQ(ComputeRecordHash(fields, image), StoredHash(image));
}

// A table with a BLOB field between an integer and a string, plus padding.
class BlobTableHash : public ::testing::Test {
protected:
  BlobTableHash() : fields_(Laid({Field(ftcInteger), Field(ftcBlob), Field(ftcString, fstNone, 5)})) {
    image_.assign(RecordSizeOf(fields_), 0);
    WriteFieldValue(fields_[0], image_, std::int64_t{42}, 0);
    WriteFieldValue(fields_[1], image_, TBlobSlotValue{3}, 0);
    WriteFieldValue(fields_[2], image_, std::string("abc"), 0);
  }
  std::vector<TFieldDef> fields_;
  TBytes image_;
};

TEST_F(BlobTableHash, EqualsTheDigestOfAScratchImageWithoutBlobSlots) {
  TBytes scratch = image_;
  // A BLOB slot spans 9 bytes from its record offset, indicator included; zeroing them gives the
  // image whose plain digest the hash must equal.
  std::fill_n(scratch.begin() + fields_[1].RecordOffset(), 9, 0);
  EXPECT_EQ(ComputeRecordHash(fields_, image_), DigestBytes(scratch.data() + 25, scratch.size() - 25));
}

TEST_F(BlobTableHash, BlobSlotAndPaddingDoNotCountOtherFieldsDo) {
  const TDigest before = ComputeRecordHash(fields_, image_);
  WriteFieldValue(fields_[1], image_, TBlobSlotValue{17}, 0);
  image_[fields_[1].RecordOffset() + 6] = 0x5A; // the BLOB ID
  image_.back() = 0x77;                         // padding
  EXPECT_EQ(ComputeRecordHash(fields_, image_), before);
  WriteFieldValue(fields_[0], image_, std::int64_t{43}, 0);
  EXPECT_NE(ComputeRecordHash(fields_, image_), before);
  WriteFieldValue(fields_[0], image_, std::int64_t{42}, 0);
  // Writing null to the string changes its indicator byte, which the hash covers.
  WriteFieldValue(fields_[2], image_, std::monostate{}, 0);
  EXPECT_NE(ComputeRecordHash(fields_, image_), before);
}

TEST_F(BlobTableHash, HiddenFieldsDoNotCount) {
  // Setting the hidden flag in the definition's bytes takes that field out of the hash.
  fields_[2].Bytes()[TFieldDef::HiddenOffset] = 1;
  const TDigest before = ComputeRecordHash(fields_, image_);
  WriteFieldValue(fields_[2], image_, std::string("xyz"), 0);
  EXPECT_EQ(ComputeRecordHash(fields_, image_), before);
}

TEST_F(BlobTableHash, DamagedOffsetRaises) {
  fields_[2].SetRecordOffset(static_cast<std::uint16_t>(image_.size()));
  EXPECT_THROW(ComputeRecordHash(fields_, image_), std::out_of_range);
}

} // namespace
} // namespace nexora
