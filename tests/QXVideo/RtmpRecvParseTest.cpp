/*
 * Feeds hand-built FLV bytes to CRtmp_Recv and compares the frames it hands back, with their
 * timestamps, against the NAL units or AAC payload that went in. Input enters through flv_parse
 * when a test holds the whole stream, or through OnReadBytes when pieces have to be joined across
 * calls; Drain then empties one of the two frame queues. The fixture collects the engine's log
 * lines, because a dropped tag otherwise shows only as a missing frame. Separate tests exercise
 * the AVC record parser, the byte ring and the receiver manager without a stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlvBytes.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/rtmp_recv/CAVCDecoderConfigurationRecord.h"
#include "QXVideo/rtmp_recv/CByteRing.h"
#include "QXVideo/rtmp_recv/CRtmp_Recv.h"
#include "QXVideo/rtmp_recv/Crtmp_Manager.h"

using namespace cohost;
using namespace enginetest;

namespace {

class FlvParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so TearDown has to replace it with an empty function;
        // otherwise a later log line would be pushed into a destroyed vector.
        SetEngineLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override { SetEngineLogSink({}); }

    // Owns a copy of the payload, since Drain reads all frames through one buffer.
    struct Frame {
        uint32_t timestamp;
        Bytes data;
    };
    // Reads until the getter answers something other than 0. That answer covers an empty ring as
    // well as a frame too large for the buffer, so a frame above 65536 bytes would end the loop
    // with later frames still queued.
    static std::vector<Frame> Drain(CRtmp_Recv& recv, bool video)
    {
        std::vector<Frame> frames;
        std::vector<uint8_t> buf(1 << 16);
        STRU_RTMP_FRAME f;
        f.buf = buf.data();
        f.capacity = uint32_t(buf.size());
        while ((video ? recv.GetVideoData(f) : recv.GetAudioData(f)) == 0)
            frames.push_back({ f.timestamp, Bytes(buf.begin(), buf.begin() + f.length) });
        return frames;
    }
    // Substring search over the lines gathered since the test began or since the last log.clear().
    bool Logged(const std::string& text) const
    {
        for (const auto& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> log;
};

// The low five bits of the first byte give the NAL type: 0x67 & 0x1F = 7 (SPS), 0x68 gives 8
// (PPS), 0x65 gives 5 (IDR slice) and 0x41 gives 1 (other slice).
const Bytes kSps = { 0x67, 0x64, 0x00, 0x1E, 0xAC };
const Bytes kPps = { 0x68, 0xEE, 0x3C, 0x80 };
const Bytes kIdr = { 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF };
const Bytes kSlice = { 0x41, 0x9A, 0x02 };

TEST_F(FlvParse, NineByteReadIsKeptUntilTheNextRead)
{
    CRtmp_Recv recv;
    EXPECT_EQ(recv.OnReadBytes(FlvHeader().data(), 9), 0);
    EXPECT_TRUE(Drain(recv, true).empty());
    // This read carries no FLV header of its own, so it parses only if the receiver remembers the
    // nine bytes from the call before.
    const Bytes tag = FlvTag(9, 40, AvcFrame(true, { kSps, kPps, kIdr }));
    EXPECT_EQ(recv.OnReadBytes(tag.data(), int32_t(tag.size())), 0);
    const auto frames = Drain(recv, true);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].timestamp, 40u);
    EXPECT_EQ(frames[0].data, AnnexB({ kSps, kPps, kIdr }));
}

TEST_F(FlvParse, TagSplitOverTwoReadsIsParsedOnce)
{
    CRtmp_Recv recv;
    const Bytes stream = Concat({ FlvHeader(), FlvTag(9, 0, AvcFrame(true, { kIdr })), FlvTag(9, 66, AvcFrame(false, { kSlice })) });
    const size_t cut = stream.size() - 10; // inside the second tag's data
    const int32_t left = recv.OnReadBytes(stream.data(), int32_t(cut));
    EXPECT_EQ(left, int32_t(FlvTag(9, 66, AvcFrame(false, { kSlice })).size() - 10)); // kept from its previous-tag size
    // The complete first tag is available before the second one is whole. Draining it here means
    // the later drain must return the second frame alone, which would also expose a first tag
    // parsed twice.
    EXPECT_EQ(Drain(recv, true).size(), 1u);
    EXPECT_EQ(recv.OnReadBytes(stream.data() + cut, 10), 0);
    const auto frames = Drain(recv, true);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].timestamp, 66u);
    EXPECT_EQ(frames[0].data, AnnexB({ kSlice }));
}

// Runs one tag per row through a fresh receiver. The video and audio numbers count the frames that
// the row's tag itself yields, and a null logged text means the log is not checked.
TEST_F(FlvParse, TableOfTags)
{
    const Bytes asc5 = { 0xAF, 0x00, 0x13, 0x90, 0x56, 0xE5, 0xA0 }; // sequence header, 5-byte ASC
    const Bytes avcRecord = { 1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1E, 0xAC, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80 };
    Bytes avcHeader = { 0x17, 0, 0, 0, 0 };
    avcHeader.insert(avcHeader.end(), avcRecord.begin(), avcRecord.end());
    avcHeader.insert(avcHeader.end(), { 0xFD, 0xF8, 0xF8, 0x00 }); // high-profile extension bytes after the PPS
    const Bytes aacRaw = { 0xAF, 0x01, 0x21, 0x10, 0x05 };
    const struct {
        const char* why;
        Bytes tag;
        size_t video, audio;
        const char* logged;
    } rows[] = {
        { "unknown type of size 0: logged and skipped", FlvTag(7, 0, {}), 0, 0, "flv parse error" },
        { "script data: nothing", FlvTag(18, 0, { 2, 0, 10 }), 0, 0, nullptr },
        { "AVC header with extra bytes: skipped whole", FlvTag(9, 0, avcHeader), 0, 0, "have avc sequence header" },
        { "5-byte AudioSpecificConfig: skipped whole", FlvTag(8, 0, asc5), 0, 0, "have aac sequence header" },
        { "raw AAC frame", FlvTag(8, 23, aacRaw), 0, 1, nullptr },
        { "video tag below 5 bytes: dropped", FlvTag(9, 0, { 0x17, 1, 0, 0 }), 0, 0, "dropped" },
        { "audio tag below 2 bytes: dropped", FlvTag(8, 0, { 0xAF }), 0, 0, "dropped" },
        { "empty AVC frame: nothing to read", FlvTag(9, 0, { 0x27, 1, 0, 0, 0 }), 0, 0, nullptr },
        { "NAL length past the tag: frame dropped", FlvTag(9, 0, { 0x27, 1, 0, 0, 0, 0, 0, 0, 9, 0x41, 0x9A }), 0, 0, "past the tag" },
        { "trailing bytes after the NALs: logged, NALs kept", FlvTag(9, 0, Concat({ AvcFrame(false, { kSlice }), { 0, 0 } })), 1, 0, "total_nalsize" },
    };
    // The log is shared by all rows and has to be cleared, or a text from an earlier row would
    // satisfy a later one. In the row with the overlong NAL, the length field says 9 while two
    // bytes follow it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        log.clear();
        CRtmp_Recv recv;
        // Each row's tag, then a known frame that must still come through.
        const Bytes stream = Concat({ FlvHeader(), row.tag, FlvTag(8, 99, { 0xAF, 1, 0x42 }) });
        EXPECT_EQ(recv.flv_parse(stream.data(), int32_t(stream.size())), 0);
        EXPECT_EQ(Drain(recv, true).size(), row.video);
        const auto audio = Drain(recv, false);
        // The extra one is the closing frame at timestamp 99. This must be a fatal check, because
        // back() on an empty vector is undefined.
        ASSERT_EQ(audio.size(), row.audio + 1);
        EXPECT_EQ(audio.back().timestamp, 99u);
        // The two leading bytes, 0xAF and 1, are the FLV audio header and do not reach the reader.
        EXPECT_EQ(audio.back().data, Bytes({ 0x42 }));
        if (row.logged) {
            EXPECT_TRUE(Logged(row.logged));
        }
    }
}

TEST_F(FlvParse, SequenceHeadersAreMeasuredAndKept)
{
    CRtmp_Recv recv;
    const Bytes avc = { 0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1E, 0xAC, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80 };
    const Bytes stream = Concat({ FlvHeader(), FlvTag(9, 0, avc), FlvTag(8, 0, { 0xAF, 0x00, 0x12, 0x10 }) });
    EXPECT_EQ(recv.flv_parse(stream.data(), int32_t(stream.size())), 0);
    EXPECT_EQ(recv.GetAvcRecord().GetSpsLength(), 5);
    EXPECT_EQ(recv.GetAvcRecord().GetPpsLength(), 4);
    // The two bytes read as bits 00010 0100 0010 000: object type 2, frequency index 4 and channel
    // configuration 2.
    EXPECT_EQ(recv.GetAacConfig()[0], 0x12); // AAC-LC, 44100 …
    EXPECT_EQ(recv.GetAacConfig()[1], 0x10); // … two channels
}

// A publisher with global headers sends SPS and PPS only in the sequence
// header: key frames without their own get them in front of the IDR slice.
TEST_F(FlvParse, KeyFramesWithoutParameterSetsGetTheSequenceHeaders)
{
    CRtmp_Recv recv;
    const Bytes avc = { 0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1E, 0xAC, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80 };
    // Type 6 (0x06 & 0x1F), placed ahead of the slice so that inserting at the front of the frame
    // and inserting before the IDR slice give different results.
    const Bytes sei = { 0x06, 0x05, 0x01, 0x80 };
    const Bytes stream = Concat({ FlvHeader(), FlvTag(9, 0, avc), FlvTag(9, 0, AvcFrame(true, { sei, kIdr })),
                                  FlvTag(9, 66, AvcFrame(false, { kSlice })), FlvTag(9, 132, AvcFrame(true, { kSps, kPps, kIdr })) });
    recv.flv_parse(stream.data(), int32_t(stream.size()));
    const auto frames = Drain(recv, true);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].data, AnnexB({ sei, kSps, kPps, kIdr })); // before the IDR slice, after the SEI
    EXPECT_EQ(frames[1].data, AnnexB({ kSlice }));               // not a key frame: as sent
    EXPECT_EQ(frames[2].data, AnnexB({ kSps, kPps, kIdr }));     // carries its own: as sent
}

TEST(CAVCDecoderConfigurationRecord, LengthsAreCheckedBeforeUse)
{
    SetEngineLogSink([](const std::string&) {});
    const Bytes record = { 1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1E, 0xAC, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80 };
    CAVCDecoderConfigurationRecord r;
    // The 11 bytes besides the parameter sets are 6 of fixed fields, 2 of SPS length, 1 of PPS
    // count and 2 of PPS length.
    EXPECT_EQ(r.OnData(record.data(), uint32_t(record.size())), 5 + 4 + 11);
    EXPECT_EQ(r.OnData(nullptr, 0), -1);
    // Seven bytes end between the two bytes of the SPS length; fifteen, in the next check, end
    // between those of the PPS length.
    EXPECT_EQ(r.OnData(record.data(), 7), -1);                          // SPS length cut off
    EXPECT_EQ(r.OnData(record.data(), 15), -1);                         // PPS length cut off
    EXPECT_EQ(r.OnData(record.data(), uint32_t(record.size() - 1)), -1); // PPS shorter than declared
    Bytes huge = record;
    huge[6] = 0xFF; // an SPS of 65 280 bytes in a 20-byte record
    EXPECT_EQ(r.OnData(huge.data(), uint32_t(huge.size())), -1);
    SetEngineLogSink({});
}

TEST_F(FlvParse, FrameThatFitsExactlyIsStoredOneMoreByteIsDropped)
{
    // A 64-byte ring keeps 63: a frame of 55 Annex-B bytes plus its 8-byte header fits exactly.
    const Bytes nal55(51, 0x41);
    // 52 bytes and a 4-byte start code make 56, and with the 8-byte header 64, one more than the
    // ring can keep.
    const Bytes nal56(52, 0x41);
    {
        CRtmp_Recv recv(64);
        const Bytes stream = Concat({ FlvHeader(), FlvTag(9, 1, AvcFrame(false, { nal55 })) });
        recv.flv_parse(stream.data(), int32_t(stream.size()));
        // Has to be read before Drain, which gives the room back.
        EXPECT_EQ(recv.VideoRing().Free(), 0u);
        EXPECT_EQ(Drain(recv, true).size(), 1u);
    }
    {
        CRtmp_Recv recv(64);
        const Bytes stream = Concat({ FlvHeader(), FlvTag(9, 1, AvcFrame(false, { nal56 })) });
        recv.flv_parse(stream.data(), int32_t(stream.size()));
        EXPECT_TRUE(Drain(recv, true).empty());
        EXPECT_TRUE(Logged("dont have enough space"));
    }
}

TEST_F(FlvParse, ExtendedTimestampGivesTheTopByte)
{
    CRtmp_Recv recv;
    // FLV stores the low 24 bits first and the top byte separately: 0x01234567 is split into
    // 0x234567 and 0x01. The second tag has the largest 24-bit value with a zero top byte, so a
    // 0x01 left over from the first tag would show.
    const Bytes stream = Concat({ FlvHeader(), FlvTag(8, 0x01234567u, { 0xAF, 1, 0x55 }), FlvTag(8, 0x00FFFFFFu, { 0xAF, 1, 0x56 }) });
    recv.flv_parse(stream.data(), int32_t(stream.size()));
    const auto frames = Drain(recv, false);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].timestamp, 0x01234567u);
    EXPECT_EQ(frames[1].timestamp, 0x00FFFFFFu);
}

TEST_F(FlvParse, NotFlvEndsTheParse)
{
    CRtmp_Recv recv;
    // Twelve bytes are enough for a nine-byte FLV header, so the signature is what gets refused,
    // not the length.
    const Bytes stream = { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(recv.flv_parse(stream.data(), int32_t(stream.size())), -1);
    EXPECT_TRUE(Logged("not flv header"));
}

TEST_F(FlvParse, TagLargerThanTheReadBufferIsSkippedAsItStreamsPast)
{
    // The ring of 4096 bytes could hold the 1000-byte NAL; the 256-byte read buffer is what the
    // tag exceeds.
    CRtmp_Recv recv(1 << 12, 256);
    const Bytes big = FlvTag(9, 5, AvcFrame(true, { Bytes(1000, 0x65) }));
    const Bytes after = FlvTag(8, 77, { 0xAF, 1, 0x11 });
    const Bytes stream = Concat({ FlvHeader(), big, after });
    // librtmp-sized pieces of at most the free room in the read buffer.
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = std::min<size_t>(100, stream.size() - at);
        ASSERT_GE(recv.OnReadBytes(stream.data() + at, int32_t(n)), 0);
        at += n;
    }
    EXPECT_TRUE(Drain(recv, true).empty());
    // The audio tag comes through only if skipping stops exactly at the end of the large tag; one
    // byte off and the parser would lose the tag boundaries.
    const auto audio = Drain(recv, false);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].timestamp, 77u);
}

TEST_F(FlvParse, FrameLargerThanTheReadersBufferIsDropped)
{
    CRtmp_Recv recv;
    const Bytes stream = Concat({ FlvHeader(), FlvTag(9, 1, AvcFrame(true, { Bytes(300, 0x65) })), FlvTag(9, 2, AvcFrame(false, { kSlice })) });
    recv.flv_parse(stream.data(), int32_t(stream.size()));
    std::vector<uint8_t> small(64);
    STRU_RTMP_FRAME f;
    f.buf = small.data();
    f.capacity = 64;
    // The same -1 answers a dropped frame and an empty ring, so a caller can't take it as proof
    // that nothing is left.
    EXPECT_EQ(recv.GetVideoData(f), -1); // the large one goes
    EXPECT_EQ(recv.GetVideoData(f), 0);  // the next one fits
    EXPECT_EQ(f.timestamp, 2u);
    EXPECT_EQ(recv.GetVideoData(f), -1); // empty now
}

// One slot stays unused: a request for 100 is rounded up to 128 and leaves 127 bytes usable.
TEST(CByteRing, CapacityFreeSpaceAndWrap)
{
    CByteRing ring(100);
    EXPECT_EQ(ring.Capacity(), 128u);
    EXPECT_EQ(ring.Free(), 127u);
    CByteRing four(4u << 20);
    EXPECT_EQ(four.Capacity(), 4u << 20); // a power of two stays
    uint8_t data[100];
    for (int i = 0; i < 100; ++i) data[i] = uint8_t(i);
    for (int round = 0; round < 5; ++round) { // wraps around the end several times
        ring.Stage(0, data, 100);
        ASSERT_EQ(ring.Commit(100), 1);
        // After the first commit 27 bytes are free, so another 100 must be refused without
        // changing what the reader sees.
        EXPECT_EQ(ring.Commit(100), 0); // would overfill: nothing published
        uint8_t out[100] = {};
        ASSERT_EQ(ring.Peek(out, 100), 1);
        EXPECT_EQ(memcmp(out, data, 100), 0);
        // Asks for one byte at offset 100, just past the published data. Peek leaves the data in
        // place, which is why Skip can still remove all 100.
        EXPECT_EQ(ring.Peek(out, 1, 100), 0);
        ASSERT_EQ(ring.Skip(100), 1);
        EXPECT_EQ(ring.Skip(1), 0);
    }
}

TEST(Crtmp_Manager, UrlsLongerThan254CharactersAreRefused)
{
    SetEngineLogSink([](const std::string&) {});
    Crtmp_Manager manager;
    // The prefix is 22 characters long, so this URL has exactly 254 and the later one 255.
    EXPECT_EQ(manager.SetUrl("rtmp://127.0.0.1/live/" + std::string(254 - 22, 'a'), 3), 1);
    const auto first = manager.GetReceiver();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetIndex(), 3);
    EXPECT_EQ(manager.SetUrl("rtmp://127.0.0.1/live/" + std::string(254 - 21, 'a'), 4), 0);
    // A refused URL leaves the running receiver in place instead of replacing or clearing it.
    EXPECT_EQ(manager.GetReceiver(), first);
    EXPECT_EQ(manager.Stop_PullStream(), 1);
    EXPECT_EQ(manager.GetReceiver(), nullptr);
    SetEngineLogSink({});
}

} // namespace
