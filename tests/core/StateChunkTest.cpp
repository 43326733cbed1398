/*
 * Checks a byte buffer that appends values at its end and reads them back from explicit positions.
 */
#include "core/StateChunk.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(StateChunk, AppendsLittleEndianValuesAndTexts)
{
  StateChunk chunk;
  EXPECT_EQ(chunk.AppendInt32(0x01020304), 4);
  // A text is a four-byte length and its bytes, with no terminator: 4 + 4 + 2 = 10, the size after
  // the append.
  EXPECT_EQ(chunk.AppendString(std::string_view("ab\0cd", 5)), 10); // up to the first NUL
  const uint8_t expected[] = {4, 3, 2, 1, 2, 0, 0, 0, 'a', 'b'};
  ASSERT_EQ(chunk.Size(), 10);
  EXPECT_EQ(std::memcmp(chunk.Data(), expected, sizeof expected), 0);
  chunk.Resize(12);
  EXPECT_EQ(chunk.Data()[9], 'b'); // growing keeps the contents
  chunk.Clear();
  EXPECT_EQ(chunk.Size(), 0);
}

TEST(StateChunk, ReadsNeverLeaveTheChunk)
{
  StateChunk chunk;
  chunk.AppendInt32(7);
  chunk.AppendBytes("xy", 2); // 6 bytes
  struct Case
  {
    // next is the position after the read, or -1 on failure. An empty read at the end, 6, is
    // allowed but not at 7, and 2147483647 + 1 would overflow a 32-bit sum.
    int32_t position, n, next;
  } cases[] = {{0, 4, 4},   {4, 2, 6},   {6, 0, 6},           {3, 4, -1}, {5, 2, -1},
               {-1, 1, -1}, {0, -1, -1}, {2147483647, 1, -1}, {7, 0, -1}};
  for (const Case& c : cases)
  {
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(chunk.ReadBytes(c.position, c.n, out), c.next) << c.position << "+" << c.n;
    if (c.next < 0)
    {
      EXPECT_EQ(out[0], 0xEE) << "a failed read copies nothing";
    }
  }
  int32_t value = 0;
  EXPECT_EQ(chunk.ReadInt32(0, value), 4);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(chunk.ReadInt32(3, value), -1);
}
