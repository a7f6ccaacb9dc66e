/*
 * Checks the byte stream that packs and unpacks records, in both directions. A stream is built
 * over a caller's buffer, either for writing or, from a const void pointer, for reading, and every
 * call then works at one shared position. The tests therefore look at the position after a refusal
 * as closely as at the result, because it decides what the next field sees. Integers report 1 or
 * 0, while texts and byte runs report 1 or -1. A read can also mark the stream broken, which is
 * separate from a field merely being absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RoomKernel/base/pack/CByteStream.h"

namespace {

TEST(CByteStream, IntegersAreLittleEndianBothWays)
{
    // 1 + 2 + 4 + 8 = 15, so the four fields fill the buffer exactly and the last write has no
    // spare room.
    uint8_t buf[15] = {};
    CByteStream out(buf, sizeof(buf), CByteStream::MODE_WRITE);
    uint8_t a = 0xAB;
    int16_t b = -2;
    uint32_t c = 0x01020304;
    int64_t d = 0x1122334455667788;
    EXPECT_EQ(out.Serialize(a), 1);
    EXPECT_EQ(out.Serialize(b), 1);
    EXPECT_EQ(out.Serialize(c), 1);
    EXPECT_EQ(out.Serialize(d), 1);
    EXPECT_EQ(out.GetPosition(), 15);
    const uint8_t expected[15] = { 0xAB, 0xFE, 0xFF, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11 };
    EXPECT_EQ(std::memcmp(buf, expected, 15), 0);

    // The cast selects the constructor that makes a reading stream; buf itself is not const.
    CByteStream in(static_cast<const void*>(buf), sizeof(buf));
    uint8_t a2 = 0;
    int16_t b2 = 0;
    uint32_t c2 = 0;
    int64_t d2 = 0;
    in.Serialize(a2);
    in.Serialize(b2);
    in.Serialize(c2);
    in.Serialize(d2);
    EXPECT_EQ(a2, a);
    EXPECT_EQ(b2, b);
    EXPECT_EQ(c2, c);
    EXPECT_EQ(d2, d);
}

TEST(CByteStream, FixedFieldThatDoesNotFitIsSkippedAndNarrowerOneStillRead)
{
    const uint8_t buf[3] = { 1, 2, 3 };
    CByteStream in(static_cast<const void*>(buf), sizeof(buf));
    uint32_t wide = 77;
    uint16_t narrow = 0;
    // Four bytes are wanted and three are there: the result is 0, the variable keeps its 77 and
    // the position stays put, so the uint16 below starts at the first byte.
    EXPECT_EQ(in.Serialize(wide), 0);
    EXPECT_EQ(wide, 77u);
    EXPECT_EQ(in.GetPosition(), 0);
    EXPECT_EQ(in.Serialize(narrow), 1);
    EXPECT_EQ(narrow, 0x0201);
    EXPECT_FALSE(in.IsBroken());

    uint8_t small[3];
    CByteStream out(small, sizeof(small), CByteStream::MODE_WRITE);
    EXPECT_EQ(out.Serialize(wide), 0);
    EXPECT_EQ(out.GetPosition(), 0);
}

TEST(CByteStream, TextWriteRespectsBoundAndCapacity)
{
    uint8_t buf[16];
    char fits[8] = "1234567";  // N - 1 = 7 bytes
    CByteStream out(buf, sizeof(buf), CByteStream::MODE_WRITE);
    EXPECT_EQ(out.Text(fits, 8), 1);
    // A two-byte count plus seven characters; the terminating zero is not written.
    EXPECT_EQ(out.GetPosition(), 9);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(std::memcmp(buf + 2, "1234567", 7), 0);
    // Not below its bound.
    EXPECT_EQ(out.Text(fits, 7), -1);
    // 2 + 7 bytes do not fit the 7 left.
    EXPECT_EQ(out.Text(fits, 8), -1);
    // Neither refusal may leave a partial count behind, or the next field would start in the wrong
    // place.
    EXPECT_EQ(out.GetPosition(), 9);
    char empty[4] = "";
    EXPECT_EQ(out.Text(empty, 4), 1);
    // An empty text still costs its count: 9 + 2 = 11.
    EXPECT_EQ(out.GetPosition(), 11);
}

// A record of: text(8), then a uint16 marker.
struct TextCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t textResult;
    const char* text;
    bool broken;
    uint16_t marker;  // read after the text
};

TEST(CByteStream, TextReadTable)
{
    const TextCase cases[] = {
        { "text within bound", { 3, 0, 'a', 'b', 'c', 0x34, 0x12 }, 1, "abc", false, 0x1234 },
        { "N - 1 bytes", { 7, 0, '1', '2', '3', '4', '5', '6', '7', 0x34, 0x12 }, 1, "1234567", false, 0x1234 },
        // Over its bound but inside the record: skipped whole; the marker is
        // read from the bytes after it, never from the text.
        { "count N, bytes inside", { 8, 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 0x34, 0x12 }, -1, "", false, 0x1234 },
        // Bytes past the end of the record: the record is rejected.
        { "bytes past the end", { 5, 0, 'a', 'b' }, -1, "", true, 0 },
        { "count over bound, past the end", { 40, 0, 'a', 'b', 0x34, 0x12 }, -1, "", true, 0 },
        // A record that ends before the count lacks the field.
        { "no count", { 9 }, -1, "", false, 0 },
        { "empty text", { 0, 0, 0x34, 0x12 }, 1, "", false, 0x1234 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CByteStream in(static_cast<const void*>(c.bytes.data()), int32_t(c.bytes.size()));
        // Seven letters and a zero fill the array, so a failed read passes only if it really
        // empties the text.
        char text[8] = "garbage";
        uint16_t marker = 0;
        EXPECT_EQ(in.Text(text, sizeof(text)), c.textResult);
        // The result is left unchecked because some records have no marker to give; marker then
        // keeps its 0, as with the one-byte record.
        in.Serialize(marker);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(in.IsBroken(), c.broken);
        EXPECT_EQ(marker, c.marker);
    }
}

TEST(CByteStream, ByteRunsAndRawRuns)
{
    uint8_t buf[8] = {};
    uint8_t data[5] = { 1, 2, 3, 4, 5 };
    CByteStream out(buf, sizeof(buf), CByteStream::MODE_WRITE);
    EXPECT_EQ(out.Bytes(data, 5, 4), -1);  // above its maximum
    EXPECT_EQ(out.Bytes(data, 5, 5), 1);
    EXPECT_EQ(out.Raw(data, 4), -1);  // does not fit
    EXPECT_EQ(out.Raw(data, 3), 1);
    // 5 + 3 = 8: the refused calls in between moved nothing.
    EXPECT_EQ(out.GetPosition(), 8);

    const uint8_t rec[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    {
        // Over its maximum but inside: stepped over.
        CByteStream in(static_cast<const void*>(rec), sizeof(rec));
        uint8_t got[4] = {};
        EXPECT_EQ(in.Bytes(got, 5, 4), -1);
        // The position moves by the run's full length, 5, not by the maximum of 4, so the next run
        // begins at rec[5], which is 6.
        EXPECT_EQ(in.GetPosition(), 5);
        EXPECT_FALSE(in.IsBroken());
        EXPECT_EQ(in.Bytes(got, 3, 4), 1);
        EXPECT_EQ(got[0], 6);
    }
    {
        // Running past the end: broken.
        CByteStream in(static_cast<const void*>(rec), sizeof(rec));
        uint8_t got[16] = {};
        // Here 9 is within the maximum of 16 but beyond the 8 bytes of the record.
        EXPECT_EQ(in.Bytes(got, 9, 16), -1);
        EXPECT_TRUE(in.IsBroken());
        EXPECT_EQ(got[0], 0);
    }
    {
        CByteStream in(static_cast<const void*>(rec), sizeof(rec));
        uint8_t got[16] = {};
        // Unlike Bytes above, a raw run that is too long leaves the stream usable: the 8-byte read
        // after it still starts at the first byte.
        EXPECT_EQ(in.Raw(got, 9), -1);
        EXPECT_EQ(in.Raw(got, 8), 1);
        EXPECT_EQ(got[7], 8);
    }
}

TEST(CByteStream, NullBufferHasNoCapacity)
{
    // The stated size of 100 is ignored for a null buffer, so the write is refused for lack of
    // room.
    CByteStream out(nullptr, 100, CByteStream::MODE_WRITE);
    uint32_t v = 1;
    EXPECT_EQ(out.Serialize(v), 0);
    EXPECT_EQ(out.GetCapacity(), 0);
}

} // namespace
