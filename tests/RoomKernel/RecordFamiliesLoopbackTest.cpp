// The mic, media, gift, award, loudspeaker, tagged and JSON record families
// against the loopback room server: one record of each family sent by the
// peer reaches its one sink operation on the network thread with the values
// its fixture holds, the own-user filters drop what is not ours, and the
// media and value-added requests reach the server byte for byte.
#include "RecordHex.h"
#include "SinkRecorder.h"

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/interface/IMediaKernel.h"
#include "RoomKernel/interface/IValueAddedKernel.h"
#include "RoomKernel/kernel/CKernel.h"
#include "peers/RoomServerPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace recordhex;

namespace {

// 1001 is 0x03e9. The hex fixtures spell it e9 03 and the expected texts spell it 1001, so a new
// value here has to be carried into both.
constexpr int64_t kOwnUserId = 1001;  // e9 03 00 00 00 00 00 00

// id, uint16 length, the JSON text.
Bytes Json(uint16_t id, std::string_view text) { return LE(id, 2) + LE(text.size(), 2) + Str(text); }

// Puts each test in room 42 with the login already answered, so a test can send records from the
// peer or call a request method at once. The three interface pointers lead to the same kernel
// object, and the recorder is where its callbacks are observed.
class RecordFamilies : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is installed before the login, because SetUp itself waits for a callback,
        // OnLoginSucc.
        kernel->SetProcess(&sinks);
        void* p = nullptr;
        // GetInterface hands back a void pointer, so it must be cast to exactly the interface
        // whose id was asked for. A fatal failure here leaves SetUp, and gtest then skips the test
        // body, so no test runs with a null interface pointer.
        ASSERT_TRUE(kernel->GetInterface(IBaseKernel::INTERFACE_ID, &p));
        base = static_cast<IBaseKernel*>(p);
        ASSERT_TRUE(kernel->GetInterface(IMediaKernel::INTERFACE_ID, &p));
        media = static_cast<IMediaKernel*>(p);
        ASSERT_TRUE(kernel->GetInterface(IValueAddedKernel::INTERFACE_ID, &p));
        valueAdded = static_cast<IValueAddedKernel*>(p);
        base->Init("2.45.390", 0, 160);
        // The id set here is the one the own-user filters are tested against and the one the
        // requests carry as sender.
        kernel->SetUserInfo(kOwnUserId, "alice", "secret", 7, 1, 2, 3, 4);
        ASSERT_NE(base->LoginRoom(42, peer.host().c_str(), peer.port(), "", "device", 0), 0);
        ASSERT_TRUE(peer.waitForLogin());
        ASSERT_TRUE(peer.sendLoginReply({ .token = 5, .type = 0 }));
        // Waiting for the callback, not merely for the reply to be sent, makes sure the kernel has
        // handled the login before a test starts.
        ASSERT_FALSE(sinks.WaitFor("OnLoginSucc").text.empty());
    }

    // The kernel goes first, while the recorder and the peer still exist. Left to member
    // destruction, which runs in reverse order of declaration, both would be gone before the
    // kernel that uses them.
    void TearDown() override { kernel.reset(); }

    // Everything the peer sent before has been dispatched once this returns.
    void Barrier(const std::string& tag)
    {
        // The chat message travels behind the earlier records, so its arrival at the sink shows
        // they were handled. A test that expects no callback needs this: a count of zero straight
        // after sending could just mean that nothing had arrived yet.
        ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = tag }));
        ASSERT_FALSE(sinks.WaitFor("OnChatMessage 0 9 " + tag).text.empty());
    }

    // Declared before the recorder, whose initializer dereferences it.
    std::unique_ptr<CKernel> kernel = std::make_unique<CKernel>();
    SinkRecorder sinks { *kernel };
    peers::RoomServerPeer peer;
    // Filled in by SetUp and usable only until TearDown resets the kernel.
    IBaseKernel* base = nullptr;
    IMediaKernel* media = nullptr;
    IValueAddedKernel* valueAdded = nullptr;
};

// The record starts with its 16-bit id, low byte first: 25 15 is 0x1525, or 5413. The text up to
// the first space in the expected line doubles as the name to wait for.
struct FamilyCase {
    const char* family;
    Bytes record;
    const char* expected;  // the whole sink line
};

TEST_F(RecordFamilies, OneRecordOfEachFamilyReachesItsSinkOnTheNetworkThread)
{
    // Values are picked to expose decoding slips. The ids 9007199254740993 and 9007199254740997
    // lie above 2^53 and are odd, so a detour through double would change them. In the large user
    // form, 30 carries 1 and 38 carries 2, which join as 2 * 2^32 + 1 = 8589934593. The address 0a
    // 00 00 7f is read low byte first as 0x7f00000a, or 2130706442. In the live-room list, robot 2
    // is reported as 0 and robot 1 as 1, and absent numbers become 0.
    const FamilyCase cases[] = {
        { "mic list (binary, kind-2 item)",
          H("25 15 | 02 00 | 02 01 | 00 02 01 | 01 44 ac 00 00 40 00 02 10 | 07 03 20 a1 07 00 19"
            "| 01 00 3c 00 2a 00 00 00 00 00 00 00 05 00 00 00"),
          "OnMicList 2 [mic 1 0 0 0 0 0 0 0] [mic 2 1 44100 500000 1 60 42 5]" },
        { "speaker list without audio",
          H("27 15 | 01 | 00 00 00 00 00 00 00 00 | 01 | 07 00 00 00 00 00 00 00 | 00 | 01"
            "| 02 0f 80 02 e0 01 18 00 09 00 00 00"),
          "OnSpeakerList 1 [speaker 0 7 1 0 1 0 640 480]" },
        { "apply-mic answer for us", H("dd 14 | e9 03 00 00 00 00 00 00 | 02 01"), "OnApplyMicRs 2" },
        { "media servers", H("a5 15 | 01 00 00 00 | 01 00 | 04 00 61 76 73 31 | 0a 00 00 7f | 50 00"),
          "OnAVSChanged 1 1 avs avs1 2130706442 80" },
        { "JSON mic list", Json(5635, R"({"mn":3,"spRoom":1,"sp":2,"min":[{"mid":0,"sptv":0,"ain":{"sps":44100},)"
                                      R"("aid":9007199254740997},{"mid":1}]})"),
          "OnMicListJson 2 1 2 3 [mic 0 0 44100 9007199254740997] [mic 1 1 0 0]" },
        { "award notice",
          H("9f 15 | 01 00 00 00 | 07 00 00 00 00 00 00 00 | 03 00 61 6e 6e | 0b 00 00 00 | 0c 00 00 00 | 02 00 00 00"
            "| 05 00 00 00 02 00 00 00 64 00 00 00 aa bb cc dd | 01 00 00 00 0a 00 00 00 e8 03 00 00 00 00 00 00"),
          "OnAwardPropNotify 1 7 ann 11 12 2 award 5 2 100 award 1 10 1000" },
        { "balance of our own", H("99 15 | e9 03 00 00 00 00 00 00 | 40 e2 01 00 00 00 00 00 | 01 | 02 00 00 00"),
          "OnBalanceNotify 123456" },
        { "loudspeaker",
          H("9a 15 | 05 00 00 00 00 00 00 00 | 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 03 | 00 00 00 00 00 | 1d 00"
            "| 00 00 | 06 00 32 3a 2c 2c 2c 7c | 68 69 | 05 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00"),
          "OnNotify5530 5 3 2:,,,| hi" },
        { "gift notice, tagged form",
          H("d3 15 | 07 00 00 00 00 00 00 00 | 09 00 00 00 00 00 00 00 | 10 00 00 00 | 04 00 00 00 72 6f 73 65"
            "| 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 | 02 00 00 00 61 62 | 02 00 00 00 63 64"
            "| 01 | 02 00 00 00 68 69 | 13 00 00 00 08 01 1b 01 02 03 04 05 06 07 08 24 03 00 00 00 aa bb cc"),
          "OnGiftNotifyEx 7 9 16 rose 1 2 3 4 5 ab cd 1 hi" },
        { "gift notice with type (JSON)",
          Json(5640, R"({"u_id":7,"d_id":9,"c_id":16,"c_nm":"rose","u_ct":1,"r_ct":5,"p_mk":2,"p_bn":3,"p_um":4,)"
                     R"("u_nm":"ab","d_nm":"cd","st":1,"grt":"hi","ty":6})"),
          "OnOffLineGiftNotify 7 9 16 rose 1 2 3 4 5 ab cd 1 hi 6" },
        { "like (JSON)", Json(5645, R"({"uid":9007199254740993})"), "OnSendLikeNotify 9007199254740993" },
        { "live-room users (JSON)",
          Json(5652, R"({"ulist":[{"uid":10086,"name":"","pnum":3,"pl2":4,"robot":2,"sex":1},{"uid":5,"name":"bo","robot":1}]})"),
          "OnLiveZovuUserList 2 array [user 10086 10086 3 4 0 1] [user 5 bo 0 0 1 0]" },
        { "push URL (JSON)", Json(5649, R"({"url":"rtmp://h/live/1","mid":2})"), "OnLiveZovuGetVideoPushURL rtmp://h/live/1 2" },
        { "user records, small form",
          H("d7 15 | 01 | 01 00 00 00 | 00 00 00 00 | 17 00 00 00 | 05 00 00 00 00 00 00 00 | 03 00 00 00 61 6e 6e"
            "| 05 00 | 10 00 00 00 | 01 | 02 | 00 00 00 00"),
          "OnUserEnter 1 1 [user 5 ann 5 16 1 2]" },
        { "user records, large form",
          H("d6 15 | 01 | 01 00 00 00 | 21 00 00 00 | 4d 00 00 00 00 00 00 00 | 08 05 | 30 01 00 00 00 | 38 02 00 00 00"
            "| 50 08 00 00 00 07 09 00 00 2c 01 00 00 | 00 00 00 00"),
          "OnUserDataEx 1 1 [user 77 5 0 8589934593 0 1 sub 7 9 300]" },
    };
    // One record is sent and awaited before the next, so a failure is traced to its family.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        ASSERT_TRUE(peer.sendRecord(c.record));
        // Waiting for the name alone lets a wrong argument show up as a difference between two
        // lines instead of a timeout. "OnApplyMicRs 2" is awaited as "OnApplyMicRs".
        const std::string name = std::string(c.expected).substr(0, std::string(c.expected).find(' '));
        const SinkRecorder::Event event = sinks.WaitFor(name);
        EXPECT_EQ(event.text, c.expected);
        EXPECT_NE(event.thread, std::this_thread::get_id());
        // A default id stands for no thread at all. It would pass the comparison with the test
        // thread above, so it is ruled out separately.
        EXPECT_NE(event.thread, std::thread::id());
    }
}

TEST_F(RecordFamilies, RecordsNotMeantForUsAreDropped)
{
    // A balance and a gift result of another user, a mic given to another
    // user, a mic management that is no hand-over, a gift notice whose JSON
    // lacks a key, a tagged record cut short.
    ASSERT_TRUE(peer.sendRecord(H("99 15 | 02 00 00 00 00 00 00 00 | 40 e2 01 00 00 00 00 00 | 01 | 02 00 00 00")));
    // The id after the first byte is 2, not 1001, so this result belongs to someone else.
    ASSERT_TRUE(peer.sendRecord(H("94 15 | 00 | 02 00 00 00 00 00 00 00 | 06 00 00 00 00 00 00 00 | 0a 00 00 00 | 00 00"
                                  "| 01 00 00 00 | 00 00 00 00")));
    ASSERT_TRUE(peer.sendRecord(H("e5 14 | 03 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00")));
    // Our own id is in front here, so the filter must act on the field after it: 04 00 is dropped,
    // while the otherwise equal record with 03 00 further down gets through.
    ASSERT_TRUE(peer.sendRecord(H("2b 15 | e9 03 00 00 00 00 00 00 | 04 00 | 02 | 04 00 00 00 00 00 00 00")));
    ASSERT_TRUE(peer.sendRecord(Json(5640, R"({"u_id":7})")));
    // The length field promises 9 bytes but a single one, 78, follows.
    ASSERT_TRUE(peer.sendRecord(H("d4 15 | 2a 00 00 00 00 00 00 00 | 09 00 00 00 78")));
    // The same kinds for us pass.
    ASSERT_TRUE(peer.sendRecord(H("e5 14 | 03 00 00 00 00 00 00 00 | e9 03 00 00 00 00 00 00")));
    ASSERT_TRUE(peer.sendRecord(H("2b 15 | e9 03 00 00 00 00 00 00 | 03 00 | 02 | 04 00 00 00 00 00 00 00")));
    // The counts below mean something only after this, since the dropped records leave no event to
    // wait for.
    Barrier("after-filters");
    EXPECT_EQ(sinks.Count("OnBalanceNotify"), 0u);
    EXPECT_EQ(sinks.Count("OnSendGiftResult"), 0u);
    EXPECT_EQ(sinks.Count("OnOffLineGiftNotify"), 0u);
    EXPECT_EQ(sinks.Count("OnFireWorksNotify"), 0u);
    // Four records of this kind were sent in two layouts, one dropped and one passed in each. The
    // total of 2 rules out extra calls, and the two longer texts tell which ones passed.
    EXPECT_EQ(sinks.Count("OnGiveMic"), 2u);
    EXPECT_EQ(sinks.Count("OnGiveMic 3 1001"), 1u);
    EXPECT_EQ(sinks.Count("OnGiveMic 1001 2"), 1u) << "the user and the mic index";
}

TEST_F(RecordFamilies, RequestsReachTheServerByteForByte)
{
    // The wire order differs from the argument order: our own id, then -2 as fe ff, then 0x0203
    // widened to eight bytes, then 4. The two unequal bytes of 0x0203 would reveal a swapped byte
    // order.
    media->ManageMic(0x0203, -2, 4);
    auto manage = peer.waitForRecord(5418);
    ASSERT_TRUE(manage);
    EXPECT_EQ(Hex(manage->bytes),
              Hex(H("2a 15 | e9 03 00 00 00 00 00 00 | fe ff | 03 02 00 00 00 00 00 00 | 04")));

    media->Request5411(77);
    auto request = peer.waitForRecord(5411);
    ASSERT_TRUE(request);
    EXPECT_EQ(Hex(request->bytes), Hex(H("23 15 | 4d 00 00 00 00 00 00 00")));

    // Zeroed first, so fields not set below hold 0 and the expected bytes stay predictable.
    RKN_STRU_SPEAKER_INFO speaker {};
    speaker.i64SpeakerId = kOwnUserId;
    speaker.byMicIndex = 1;
    speaker.byHasAudio = 0;
    speaker.oAudio.iSampleRate = 44100;  // not sent: no audio
    speaker.byHasVideo = 1;
    // Filled by position, so the values depend on the member order of the struct. On the wire 15
    // is 0f, 640 is 80 02, 480 is e0 01 and 24 is 18 00.
    speaker.oVideo = { 2, 15, 640, 480, 24, 9 };
    media->SendSpeakerInfo(&speaker);
    auto speakers = peer.waitForRecord(5415);
    ASSERT_TRUE(speakers);
    EXPECT_EQ(Hex(speakers->bytes), Hex(H("27 15 | 01 | 00 00 00 00 00 00 00 00 | 01 | e9 03 00 00 00 00 00 00 | 00 | 01"
                                          "| 02 0f 80 02 e0 01 18 00 09 00 00 00")));

    // Control "2:,,,|" for a 2-byte content: body length 21 + 6 + 2.
    valueAdded->SendLoudSpeaker(3, "hi", "2:,,,|");
    // The sum is 29, sent as 1d 00. Our own id appears twice, at the front and again behind the
    // content.
    auto speaker5530 = peer.waitForRecord(5530);
    ASSERT_TRUE(speaker5530);
    EXPECT_EQ(Hex(speaker5530->bytes),
              Hex(H("9a 15 | e9 03 00 00 00 00 00 00 | 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 03 | 00 00 00 00 00 | 1d 00"
                    "| 00 00 | 06 00 32 3a 2c 2c 2c 7c | 68 69 | e9 03 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00")));

    // A 300-byte name goes out as the count 256, 255 name bytes and a zero.
    const std::string name(300, 'g');
    valueAdded->SendGiftList(5, 6, name.c_str(), 7, 1, nullptr);
    auto list = peer.waitForRecord(5586);
    ASSERT_TRUE(list);
    // With the null last argument the record ends in eight zero bytes. The count 256 is written as
    // 00 01 00 00 and includes the closing zero of the name.
    const Bytes expectedList = H("d2 15 | e9 03 00 00 00 00 00 00 | 05 00 00 00 00 00 00 00 | 06 00 00 00 | 00 01 00 00")
        + Bytes(255, 'g') + H("00 | 07 00 00 00 | 01 | 00 00 00 00 | 00 00 00 00");
    EXPECT_EQ(Hex(list->bytes), Hex(expectedList));

    valueAdded->SendGift(5, 6, name.c_str(), 7);
    auto gift = peer.waitForRecord(5523);
    ASSERT_TRUE(gift);
    // The same 300-byte name is cut differently here: the length is a 16-bit 255, ff 00, and no
    // zero follows the 255 name bytes.
    EXPECT_EQ(Hex(gift->bytes), Hex(H("93 15 | e9 03 00 00 00 00 00 00 | 05 00 00 00 00 00 00 00 | 06 00 00 00 | ff 00")
                                    + Bytes(255, 'g') + H("07 00 00 00")));

    valueAdded->SendLike();
    auto like = peer.waitForRecord(5645);
    ASSERT_TRUE(like);
    // The call takes no argument, so the uid can only come from the user info set in SetUp. A text
    // that fails to decode compares as empty and fails the check without touching an empty
    // optional.
    EXPECT_EQ(peers::decodeJsonText(like->bytes).value_or(""), R"({"uid":1001})");
}

} // namespace
