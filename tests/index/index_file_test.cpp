// The page layout, the header fields and the key encoding, byte by byte.
#include "index/index_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarnwick {
namespace {

// Each entry is a 4-byte left page, a 4-byte record number and the key, so 8 key bytes give 16.
// Thirty-one entries after the 6-byte page head end at 6 + 31 * 16 = 502, which leaves room for
// the extra pointer.
IndexHeader NumericHeader() {
  IndexHeader h{};
  h.keyLength = 8;
  h.entrySize = 16;
  h.keysPerPage = 31;
  h.numericKeys = 1;
  return h;
}

TEST(IndexFileTest, NumericKeysAreBigEndianInTheFileAndRecordsLittleEndian) {
  const IndexHeader h = NumericHeader();
  // Two bytes beyond the page let a 4-byte pointer that begins at offset 510 be accessed inside
  // the array.
  uint8_t page[kIndexPageSize + 2] = {};
  // The count must be set before converting, since it decides how many keys ConvertPage turns
  // round.
  SetPageKeyCount(page, 2);
  uint8_t* entry = PageEntry(page, h.entrySize, 0);
  SetEntryRecord(entry, 1);
  StoreKeyReal(EntryKey(entry), 1.0);
  StoreKeyReal(EntryKey(PageEntry(page, h.entrySize, 1)), -2.5);
  // The key of the extra pointer place is not part of the page and stays as it is.
  StoreKeyReal(EntryKey(PageEntry(page, h.entrySize, 2)), 1.0);

  ConvertPage(page, h);
  const uint8_t one[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  const uint8_t minusTwoAndAHalf[] = {0xC0, 0x04, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(page + 6 + 8, one, 8), 0);
  EXPECT_EQ(std::memcmp(page + 6 + 4, "\x01\x00\x00\x00", 4), 0);
  EXPECT_EQ(std::memcmp(page + 6 + 16 + 8, minusTwoAndAHalf, 8), 0);
  EXPECT_EQ(LoadKeyReal(page + 6 + 32 + 8), 1.0);

  // Converting swaps the key bytes in place, so a second call undoes the first and the same
  // function serves reading and writing.
  ConvertPage(page, h);
  EXPECT_EQ(LoadKeyReal(EntryKey(PageEntry(page, h.entrySize, 0))), 1.0);
  EXPECT_EQ(LoadKeyReal(EntryKey(PageEntry(page, h.entrySize, 1))), -2.5);
}

// The sizes equal those of NumericHeader; only numericKeys, left at 0, keeps these 8-byte keys
// from being swapped.
TEST(IndexFileTest, CharacterPagesAreNotConverted) {
  IndexHeader h{};
  h.keyLength = 8;
  h.entrySize = 16;
  h.keysPerPage = 31;
  uint8_t page[kIndexPageSize + 2] = {};
  SetPageKeyCount(page, 1);
  std::memcpy(EntryKey(PageEntry(page, 16, 0)), "ABCDEFGH", 8);
  ConvertPage(page, h);
  EXPECT_EQ(std::memcmp(page + 14, "ABCDEFGH", 8), 0);
}

// The entry size is 8 plus the key length, rounded up to even: 11 gives 19, then 20. The keys per
// page are what fits after the 6-byte head: 506 / 20 gives 25.
TEST(IndexFileTest, EntryLayoutFollowsTheKeyLength) {
  const struct {
    int16_t keyLength, entrySize, keysPerPage;
  } cases[] = {{10, 18, 28}, {11, 20, 25}, {8, 16, 31}, {1, 10, 50}, {100, 108, 4}, {4, 12, 42}};
  for (const auto& c : cases) {
    EXPECT_EQ(EntrySizeFor(c.keyLength), c.entrySize) << c.keyLength;
    EXPECT_EQ(KeysPerPageFor(c.entrySize), c.keysPerPage) << c.keyLength;
  }
}

TEST(IndexFileTest, ExtraPointerAtOffset510) {
  // Entry size 18, 28 keys: the extra pointer of a full page begins at 6 + 28 * 18 = 510.
  IndexHeader h{};
  h.entrySize = 18;
  h.keysPerPage = 28;
  uint8_t page[kIndexPageSize + 2] = {};
  page[2] = 0x77;  // the unused bytes of a classic index are left as they are
  SetChildPage(page, &h, 28, 0xFFFF);
  EXPECT_FALSE(h.wideChildren);
  EXPECT_EQ(page[510], 0xFF);
  EXPECT_EQ(page[511], 0xFF);
  EXPECT_EQ(page[2], 0x77);
  EXPECT_EQ(page[512], 0);  // the spare bytes are never written
  EXPECT_EQ(ChildPage(page, h, 28), 0xFFFF);
  // A larger number marks the header: its high half goes into bytes 2..3.
  SetChildPage(page, &h, 28, 0x12345);
  EXPECT_TRUE(h.wideChildren);
  EXPECT_EQ(page[510], 0x45);
  EXPECT_EQ(page[511], 0x23);
  EXPECT_EQ(page[2], 0x01);
  EXPECT_EQ(page[3], 0x00);
  EXPECT_EQ(page[512], 0);
  EXPECT_EQ(ChildPage(page, h, 28), 0x12345);
  // The same page read as a classic index: the high half is 0, as the classic format says.
  IndexHeader classic = h;
  classic.wideChildren = false;
  EXPECT_EQ(ChildPage(page, classic, 28), 0x2345);
  // Anywhere else the whole 32 bits fit, and bytes 2..3 mean nothing.
  SetChildPage(page, &classic, 27, 0x12346);
  EXPECT_FALSE(classic.wideChildren);
  EXPECT_EQ(ChildPage(page, classic, 27), 0x12346);
  EXPECT_EQ(ChildPage(page, h, 27), 0x12346);
  EXPECT_TRUE(PageIsLeaf(page));
  SetChildPage(page, &classic, 0, 5);
  EXPECT_FALSE(PageIsLeaf(page));
}

TEST(IndexFileTest, WideChildrenMarkInTheHeader) {
  IndexHeader h{};
  h.rootPage = 1;
  h.pageCount = 2;
  h.keyLength = 10;
  h.entrySize = 18;
  h.keysPerPage = 28;
  h.wideChildren = true;
  uint8_t bytes[kIndexPageSize];
  EncodeIndexHeader(h, bytes);
  // keysPerPage 28 + 0x4000: out of the format's range for a reader that does not know the mark.
  EXPECT_EQ(bytes[14], 28);
  EXPECT_EQ(bytes[15], 0x40);
  IndexHeader back{};
  DecodeIndexHeader(bytes, &back);
  EXPECT_TRUE(back.wideChildren);
  EXPECT_EQ(back.keysPerPage, 28);
  EXPECT_TRUE(IndexHeaderInRange(back));
  // Unmarked, the field is the classic one.
  h.wideChildren = false;
  EncodeIndexHeader(h, bytes);
  EXPECT_EQ(bytes[15], 0);
  DecodeIndexHeader(bytes, &back);
  EXPECT_FALSE(back.wideChildren);
  // A mark over a count the format does not have stays out of range.
  bytes[14] = 51;
  bytes[15] = 0x40;
  DecodeIndexHeader(bytes, &back);
  EXPECT_FALSE(back.wideChildren);
  EXPECT_FALSE(IndexHeaderInRange(back));
}

TEST(IndexFileTest, HeaderRoundTripCarriesReservedFields) {
  uint8_t bytes[kIndexPageSize] = {};
  // Offsets 8 to 11 and 20 to 21 hold nonzero reserved bytes, which must survive decoding and
  // encoding. The last pair, 0 then 1, reads as 0x0100, the unique flag.
  const uint8_t fields[] = {3,  0, 0,  0, 9, 0, 0,  0, 0xAA, 0xBB, 0xCC, 0xDD,
                            10, 0, 28, 0, 0, 0, 18, 0, 7,    7,    0,    1};
  std::memcpy(bytes, fields, sizeof fields);
  std::memcpy(bytes + 24, "UPPER(NAME)", 11);
  IndexHeader h{};
  DecodeIndexHeader(bytes, &h);
  EXPECT_EQ(h.rootPage, 3);
  EXPECT_EQ(h.pageCount, 9);
  EXPECT_EQ(h.keyLength, 10);
  EXPECT_EQ(h.keysPerPage, 28);
  EXPECT_EQ(h.entrySize, 18);
  EXPECT_EQ(h.uniqueFlag, kUniqueFlag);
  EXPECT_STREQ(h.keyExpression, "UPPER(NAME)");
  EXPECT_TRUE(IndexHeaderInRange(h));

  uint8_t again[kIndexPageSize];
  // The filler shows up any byte the encoder leaves unwritten, including the zeros after the
  // expression.
  std::memset(again, 0x55, sizeof again);
  EncodeIndexHeader(h, again);
  EXPECT_EQ(std::memcmp(again, bytes, kIndexPageSize), 0);
}

// Each refused row breaks a limit: entry size 17 is below 8 + 10, and 29 keys need 6 + 29 * 18 =
// 528 bytes. Size 126 with 4 keys ends at 510 and passes, while 127 ends at 514, beyond the page.
TEST(IndexFileTest, HeaderRanges) {
  const struct {
    int16_t keyLength, entrySize, keysPerPage;
    bool usable;
  } cases[] = {
      {10, 18, 28, true},  {0, 18, 28, false},  {101, 110, 4, false}, {10, 17, 28, false},
      {10, 18, 51, false}, {10, 18, 3, false},  {100, 108, 4, true},  {10, 18, 29, false},
      {10, 126, 4, true},  {10, 127, 4, false},
  };
  for (const auto& c : cases) {
    IndexHeader h{};
    h.keyLength = c.keyLength;
    h.entrySize = c.entrySize;
    h.keysPerPage = c.keysPerPage;
    EXPECT_EQ(IndexHeaderInRange(h), c.usable)
        << c.keyLength << " " << c.entrySize << " " << c.keysPerPage;
  }
}

}  // namespace
}  // namespace tarnwick
