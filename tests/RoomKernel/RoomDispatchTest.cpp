// The receive dispatcher on hand-made records: each room and user record
// reaches its one sink operation with the values on the wire, the own-user
// filters hold, short and inconsistent records behave as the protocol says.
#include "RecordingProcess.h"

#include "RoomKernel/kernel/CKernel.h"
#include "peers/PeerBytes.h"
#include "peers/RoomRecords.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using W = peers::ByteWriter;

// Kernel and recorder for one test. The records go in on the test thread and the recorder does not
// hold tasks, so the lines a record causes are already in the log when the call returns, and no
// test here has to wait for them.
class RoomDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel->SetProcess(&process);
        // 1001 becomes the own user id. Where a record is filtered by user, the cases below use
        // 1001 for the one that must arrive and 1002 for the one that must be dropped, so a change
        // here has to be made there too.
        kernel->SetUserInfo(1001, "alice", "secret", 7, 0, 0, 0, 0);
    }
    // The kernel was given the address of process, and members are destroyed in reverse order,
    // which would take process away first. Resetting the kernel here lets it shut down while its
    // sinks still exist.
    void TearDown() override { kernel.reset(); }

    // As the room kernel runs a received record while no room is current.
    std::vector<std::string> Dispatch(peers::Bytes record)
    {
        // The log grows over the whole test, so its size before the call marks where the lines of
        // this record begin.
        const size_t before = process.Texts().size();
        // The size is narrowed to uint16_t, so a hand-made record has to stay below 65536 bytes to
        // arrive whole.
        kernel->GetRoomKernel().DispatchRecord(0, record.data(), uint16_t(record.size()));
        auto texts = process.Texts();
        return std::vector<std::string>(texts.begin() + long(before), texts.end());
    }

    // Must stay declared before process, whose constructor takes a reference to the kernel.
    std::unique_ptr<CKernel> kernel = std::make_unique<CKernel>();
    RecordingProcess process { *kernel };
};

using Lines = std::vector<std::string>;

} // namespace

// The outcome may hang on a single byte or number. For 5540 the first byte picks the operation,
// and a second byte of 0 is reported as new=1, a 1 as new=0. With first byte 1, the int32 values 5
// and 1 are the low and high halves of one number: 1 * 4294967296 + 5 = 4294967301. With first
// byte 0, level 3 is passed on and level 7 is dropped.
TEST_F(RoomDispatch, RoomAndUserRecordsReachTheirSinkOperation)
{
    struct Case {
        const char* name;
        peers::Bytes record;
        // An empty list means the record must cause no sink call at all, as for filtered, unknown
        // or malformed ones.
        Lines expected;
    };
    // The length in a 5360 record counts the closing zero: "hello" goes out as 6. For the page
    // case the 10 added to the url size is 4 for the opening "go '", 5 for "' now" and 1 for the
    // zero.
    const std::string url = "http://client.velmora.tv/identify/?code=77";
    // In a chat line the content has no length of its own; it is what the body length leaves over.
    // With 24, the mood takes 2 + 1 bytes, the empty control 2 and the two ids and the type 17, so
    // 2 bytes remain for "hi". With 10 the fixed parts alone do not fit and the record is dropped.
    // The id after the body lies outside that length, as it does in the general notice, whose 20
    // is 8 + 8 + 2 + 2.
    const Case cases[] = {
        { "user left", W().u16(5382).i32(0).i64(55).u8(2).text("kicked").take(),
          { "OnUserLeave id=55 type=2 reason=kicked" } },
        { "flower", W().u16(5408).i32(0).i64(1001).i64(55).u8(0).i32(3).take(),
          { "OnFlowerFrom from=55 to=1001 index=3" } },
        { "broadcast", W().u16(5360).i64(4).u16(6).raw("hello").u8(0).take(),
          { "OnBroadCast value=4 text=hello length=6" } },
        { "verification page, cut at the apostrophe",
          W().u16(5360).i64(4).u16(uint16_t(url.size() + 10)).raw("go '").raw(url).raw("' now").u8(0).take(),
          { "OnChatVerifyCode url=" + url } },
        { "user operated", W().u16(5370).i64(66).i64(55).u8(4).text("muted").take(),
          { "OnUserBeOperatedNotify manager=66 user=55 op=4 text=muted" } },
        { "room property with lock", W().u16(5378).i64(42).text("t").text("s").text("p").u8(1).take(),
          { "OnRoomPropertyChangedNotify value=42 topic=t salutatory=s password=p locked=1 enabled=1" } },
        { "room topic", W().u16(5379).i64(42).text("t").text("s").take(),
          { "OnRoomPropertyChangedNotify value=42 topic=t salutatory=s password=(null) locked=0 enabled=0" } },
        { "text pairs, 2 and 0", W().u16(5424).text("T").u16(2).u16(0).text("a").text("1").text("b").text("2").take(),
          { "OnNotify5424 title=T list1=a:1;b:2; list2=" } },
        { "5386 for us", W().u16(5386).i64(1001).i16(1).i64(9).i32(8).i32(7).take(),
          { "OnNotify5386 count=1 {9,8,7}" } },
        { "5386 count -1", W().u16(5386).i64(1001).i16(-1).take(), { "OnNotify5386 count=0" } },
        { "5386 for another user", W().u16(5386).i64(1002).i16(1).i64(9).i32(8).i32(7).take(), {} },
        { "5388 for us", W().u16(5388).i64(1001).i16(1).i64(9).i32(8).i32(7).i32(6).take(),
          { "OnNotify5388 count=1 {9,6}" } },
        { "room state", W().u16(5410).i64(42).i32(42).i16(3).i32(0).u16(0).take(),
          { "OnRoomStateChangedNotify value=42 type=3 flag=0" } },
        { "hidden", W().u16(5363).i64(55).u8(1).u8(1).take(), { "OnUserHermitStateChanged id=55 hidden=1" } },
        { "hidden record of another kind", W().u16(5363).i64(55).u8(2).u8(1).take(), {} },
        { "user info", W().u16(5554).i64(55).u8(2).u8(1).text("a").u8(3).text("bcd").take(),
          { "OnUserInfoChanged id=55 count=2 1:a 3:bcd" } },
        { "general notice for us", W().u16(5384).i32(42).i64(1001).u16(20).i64(55).i64(1001).u16(9).u16(0).i64(55).take(),
          { "OnUserGeneralInfo id=55 type=9" } },
        { "general notice for another user",
          W().u16(5384).i32(42).i64(1002).u16(18).i64(55).i64(1002).u16(9).i64(55).take(), {} },
        { "5533", W().u16(5533).i64(-5).i32(6).take(), { "OnNotify5533 -5 6" } },
        { "seller", W().u16(5540).u8(2).u8(0).i64(55).i32(0).i32(0).i32(0).take(), { "OnSellerNotify id=55 new=1" } },
        { "type 1", W().u16(5540).u8(1).u8(1).i64(55).i32(5).i32(1).i32(9).take(),
          { "OnNotify5540 id=55 value=4294967301 next=9 new=0 small=0" } },
        { "peer level 3", W().u16(5540).u8(0).u8(0).i64(55).i32(3).i32(0).i32(0).take(),
          { "OnPeerNotify id=55 level=3 new=1" } },
        { "peer level 7", W().u16(5540).u8(0).u8(0).i64(55).i32(7).i32(0).i32(0).take(), {} },
        { "management result for us", W().u16(5362).u8(1).i64(1001).u8(3).i64(55).text("done").take(),
          { "OnManageUserResult id=1001 type=3 result=1 text=done" } },
        // The host keys on the type: 12 with result 0 is a muted user.
        { "management done, type before result", W().u16(5362).u8(0).i64(1001).u8(12).i64(55).text("muted").take(),
          { "OnManageUserResult id=1001 type=12 result=0 text=muted" } },
        { "management result of another requester", W().u16(5362).u8(1).i64(1002).u8(3).i64(55).text("x").take(),
          {} },
        { "small items, count 3 with two present",
          W().u16(5543).i64(55).u8(4).i32(3).u8(1).u8(2).i32(3).u8(4).u8(5).i32(6).take(),
          { "OnGiftListJson id=55 value=4 count=3 {1,2,3} {4,5,6} {0,0,0}" } },
        { "templated broadcast", W().u16(5443).i32(8).text("body").i32(9).take(),
          { "OnBroadCastWithMuLocationID location=8 content=body template=9" } },
        { "chat line", W().u16(5383).i32(42).i64(0).u16(24).u16(1).raw("m").u16(0).raw("hi").i64(5).i64(0).u8(0).i64(5).take(),
          { "OnChatMessage type=0 from=5 to=0 mood=m control= content=hi" } },
        { "chat line whose body is shorter than its parts", W().u16(5383).i32(42).i64(0).u16(10).u16(1).raw("m").u16(0).take(),
          {} },
        { "unknown id", W().u16(4999).i64(1).take(), {} },
        { "only an id byte", W().u8(0x57).take(), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the full list makes an extra sink call fail just like a missing one. The cases
        // run on one kernel, in table order.
        EXPECT_EQ(Dispatch(c.record), c.expected);
    }
}

TEST_F(RoomDispatch, UserRecordsGetDerivedFlagsAndNamesForEmptyOnes)
{
    // Writes one user in wire order. Only list items carry the extra byte, here 9; the single
    // notice has none and is expected to report extra=1.
    auto user = [](W& w, int64_t id, const char* name, int32_t state, bool listItem) {
        w.i64(id).text(name).u16(5).u8(6).i32(state).u8(0);
        if (listItem) w.u8(9);
        w.i32(77).text("").text("").text("").u8(0).i32(0).i32(0).i32(0).i32(0).i32(0).u8(0).text("");
    };
    W one;
    one.u16(5519).i32(0);
    // The state 0x05000008 is 83886088 in decimal. Its top byte gives top=5, and bit 8 without bit
    // 4 gives visitor=1. The empty name is replaced by the digits of the id.
    user(one, 10086, "", int32_t(0x05000008), false);
    EXPECT_EQ(Dispatch(one.take()),
              Lines { "OnUserRecordNotify {id=10086 name=10086 photo=5 kind=6 state=83886088 value=77 extra=1 top=5 "
                      "visitor=1}" });

    W list;
    list.u16(5520).i32(0).u16(2);
    // Bit 4 together with bit 8 gives state 12 and no visitor flag, unlike the 8 alone above. The
    // extra byte of the first item must be consumed, or the second item would be read one byte
    // off.
    user(list, 1, "ann", 4 | 8, true);
    user(list, 2, "bob", 0, true);
    EXPECT_EQ(Dispatch(list.take()),
              Lines { "OnUserRecordList count=2 {id=1 name=ann photo=5 kind=6 state=12 value=77 extra=9 top=0 "
                      "visitor=0} {id=2 name=bob photo=5 kind=6 state=0 value=77 extra=9 top=0 visitor=0}" });
}

// The record ends after the token and a zero byte. The fields behind them read as zero or as empty
// texts, not as null, and the login still counts as successful.
TEST_F(RoomDispatch, ShortLoginAnswerIsASuccessWithEmptyTexts)
{
    EXPECT_EQ(Dispatch(W().u16(5516).u32(77).u8(0).take()),
              Lines { "OnLoginSucc token=77 state=0 property=0 topic= salutatory= password=" });
}

TEST_F(RoomDispatch, MissingSinksReceiveNothing)
{
    process.SetOffered(false, true, true);
    // SetUp handed the recorder over while it offered every sink, so it is handed over again after
    // the offer changed. The record is one that reaches OnUserLeave when the base sink is there.
    kernel->SetProcess(&process);
    EXPECT_TRUE(Dispatch(W().u16(5382).i32(0).i64(55).u8(2).text("x").take()).empty());
}

// No login has taken place, so there is no key to open a 5509 envelope with. The inner bytes are a
// complete chat record, so passing them on unopened would show up as a chat line. The second
// envelope claims 9000 bytes, far more than follow.
TEST_F(RoomDispatch, EnvelopeBeforeAnyKeyIsIgnored)
{
    const peers::Bytes inner = peers::encodeChat({ .fromUserId = 5, .content = "x" });
    EXPECT_TRUE(Dispatch(W().u16(5509).i32(int32_t(inner.size())).raw(inner).take()).empty());
    EXPECT_TRUE(Dispatch(W().u16(5509).i32(9000).raw(inner).take()).empty()) << "length past the record";
}

TEST_F(RoomDispatch, OnlyWrappedBodiesAreHandedOn)
{
    const peers::Bytes chat = peers::encodeChat({ .fromUserId = 5, .content = "wrapped" });
    CRoomKernel& room = kernel->GetRoomKernel();
    // OnReceive expects a wrapper body, whereas DispatchRecord in the tests above takes the bare
    // record. The same chat bytes are therefore ignored here.
    room.OnReceive(chat.data(), int32_t(chat.size()));
    EXPECT_EQ(process.Count("OnChatMessage"), 0u) << "a body that is not 5326";

    const peers::Bytes lying = peers::encodeWrapper(chat, 0, uint16_t(chat.size() + 1));
    room.OnReceive(lying.data(), int32_t(lying.size()));
    EXPECT_EQ(process.Count("OnChatMessage"), 0u) << "inner length beyond the body";

    // The same chat in a correct wrapper arrives exactly once, which shows that the two zero
    // counts above come from the wrapping and not from the chat record itself.
    const peers::Bytes body = peers::encodeWrapper(chat);
    room.OnReceive(body.data(), int32_t(body.size()));
    EXPECT_EQ(process.Count("OnChatMessage type=0 from=5 to=0 mood= control= content=wrapped"), 1u);
}
