/*
 * Calls the account kernel's request methods against a recording service and checks both what is
 * sent and what happens to the login state. The service keeps sent packs in `sent`, socket-side
 * calls as text in `log`, and the login state in `info`, which tests also write to play a user who
 * is already logged in. Packed bytes are unpacked into their record again, so a field is checked
 * as it would arrive. Rows of a table share one kernel and one service, so a row sets or clears
 * beforehand whatever it compares.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KernelTestSupport.h"
#include "account_kernel/kernel/COBaseKernel.h"
#include "account_kernel/pack/MD5DigestText.h"
#include "account_kernel/records/AccountRequests.h"

using namespace account_test;

namespace {

class Requests : public ::testing::Test {
protected:
    // The kernel keeps working through this pointer, so `service` is declared before `kernel`:
    // members are destroyed in reverse order, and the kernel goes first.
    Requests() { kernel.SetService(&service); }

    STRU_OLOGIN_RQ SentLogin()
    {
        // Reads the newest pack, so it can be called after each of several logins without clearing
        // `sent`. At least one pack must have been sent, since back() on an empty vector is
        // undefined, and that pack must be a login, as the message id is not checked here.
        STRU_OLOGIN_RQ rq;
        const auto& data = service.sent.back().vecData;
        OUnpackRecordFrom(rq, data.data(), int32_t(data.size()));
        return rq;
    }

    RecordingService service;
    COBaseKernel kernel;
};

} // namespace

TEST_F(Requests, LoginReopensArmsTheFailOverAndSendsRecord102)
{
    // Nothing was opened before in this fixture, yet a close is expected ahead of the open; the
    // fail-over is armed last.
    kernel.Login("alice", "secret", "3.4.0", "device", "appstore", 160);
    EXPECT_EQ(service.log, (std::vector<std::string> { "close", "open", "failover 1" }));
    ASSERT_EQ(service.sent.size(), 1u);
    const auto& sent = service.sent[0];
    EXPECT_EQ(sent.wMsgId, 102);
    EXPECT_EQ(sent.wPrefix, 102) << "the prefix is the record's id";
    EXPECT_EQ(sent.byNeedReply, 1);
    EXPECT_EQ(sent.byResendCount, 3);
    EXPECT_EQ(sent.wTimeOut, 5);
    EXPECT_EQ(service.info.byLoginState, STRU_OLOGIN_INFO::STATE_LOGGING_IN);
    EXPECT_EQ(service.info.strPassword, "secret");

    // The digest is the unsalted MD5 text cut to 24 characters, as the server compares it.
    char md5[MD5_DIGEST_TEXT_SIZE];
    MD5DigestText("secret", 6, md5);
    EXPECT_EQ(std::string(SentLogin().szPassword), std::string(md5, 24));
    kernel.Login("", "", "", "", "", 160);
    EXPECT_STREQ(SentLogin().szPassword, "d4d42d01c228aeca821d832e");
}

TEST_F(Requests, UserNameSetsTheUserId)
{
    const struct {
        const char* name;
        int64_t before;
        int64_t after;
    } rows[] = {
        { "10086", 0, 10086 },   // digits only: the user id
        { "abc1", 55, 0 },       // anything else: 0
        { "", 55, 55 },          // empty counts as digits and leaves it
    };
    // The starting id of 55 tells the two non-numeric outcomes apart: "abc1" turns it into 0,
    // while the empty name leaves 55 standing. Starting from 0, both would look the same.
    for (const auto& row : rows) {
        service.info.i64UserId = row.before;
        kernel.Login(row.name, "p", "v", "d", "c", 160);
        EXPECT_EQ(service.info.i64UserId, row.after) << row.name;
    }
}

// A numeric name is the user id: one that does not fit 64 bits is no user id
// at all (it read as a negative id), so the login is refused as a bad name:
// nothing opened, nothing sent.
TEST_F(Requests, NumericNamesPastSixtyFourBitsAreRefused)
{
    // Length and value both count. The largest id has 19 digits and passes, one more in the last
    // digit is refused, and 42 written with 20 digits is refused for its length although its value
    // would fit.
    const struct {
        const char* why;
        const char* name;
        bool refused;
        int64_t id;
    } rows[] = {
        { "the largest id", "9223372036854775807", false, INT64_MAX },
        { "leading zeros past 19 digits", "00000000000000000042", true, 0 },
        { "19 digits past the largest id", "9223372036854775808", true, 0 },
        { "all nines", "9999999999999999999", true, 0 },
        { "20 digits", "12345678901234567890", true, 0 },
        { "far longer", "123456789012345678901234567890", true, 0 },
    };
    // Everything is reset for each row, because the checks ask whether `sent` and `log` are empty,
    // and an accepted row before would have filled them.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        service.sent.clear();
        service.log.clear();
        service.info = STRU_OLOGIN_INFO();
        service.info.i64UserId = 0;
        kernel.Login(row.name, "p", "v", "d", "c", 160);
        EXPECT_EQ(service.sent.empty(), row.refused);
        EXPECT_EQ(service.info.i64UserId, row.id);
        EXPECT_GE(service.info.i64UserId, 0);
        if (row.refused) {
            EXPECT_TRUE(service.log.empty()) << "a refused login leaves the socket as it was";
        }
    }
}

TEST_F(Requests, LongTextsAreCutOnTheWireButKeptWhole)
{
    // Each text is longer than its field on the wire: 60 characters are cut to 50, 25 to 20 and 90
    // to 80. The device id is packed in several copies, and the one at index 4 is checked.
    const std::string name(60, 'n'), channel(25, 'c'), device(90, 'd');
    kernel.Login(name.c_str(), "p", "v", device.c_str(), channel.c_str(), 160);
    const auto rq = SentLogin();
    EXPECT_EQ(std::string(rq.szUserName), name.substr(0, 50));
    EXPECT_EQ(std::string(rq.szChannel), channel.substr(0, 20));
    EXPECT_EQ(std::string(rq.aszDeviceIdCopies[4]), device.substr(0, 80));
    EXPECT_EQ(service.info.strUserName, name);
}

TEST_F(Requests, GuestFlagNeedsBothNameAndPasswordEmpty)
{
    const struct {
        const char* name;
        const char* password;
        uint8_t guest;
    } rows[] = { { "", "", 1 }, { "", "pw", 0 }, { "bob", "", 0 } };
    // Packs pile up in `sent` over the rows; SentLogin takes the last, which belongs to the
    // current row.
    for (const auto& row : rows) {
        kernel.Login(row.name, row.password, "v", "d", "c", 160);
        EXPECT_EQ(SentLogin().byGuest, row.guest) << row.name << "/" << row.password;
    }
}

TEST_F(Requests, WithoutAUserIdNothingButLoginIsSent)
{
    // Id 0 stands for no user. The profile item is a filled one, so that the missing id is what
    // makes ChangeUserInfo answer false.
    service.info.i64UserId = 0;
    STRU_OPROFILE_ITEM item { 1, "nick" };
    kernel.GetUserInfo(5);
    EXPECT_FALSE(kernel.ChangeUserInfo(1, &item));
    kernel.GetStoreRoomList();
    kernel.GetUserValue(5);
    kernel.StoreRoom(1, 88, "room");
    kernel.ChangeUserState(1, 0);
    EXPECT_TRUE(service.sent.empty());
}

TEST_F(Requests, QueriesCarryTheSessionAndTheirResendCounts)
{
    // A non-zero id lets the queries through. The order of the calls below fixes the indexes
    // checked in `sent`.
    service.info.i64UserId = 10086;
    service.info.dwSession = 7;
    kernel.GetUserInfo(42);
    kernel.GetStoreRoomList();
    kernel.GetUserValue(42);
    const std::string longName(50, 'r');
    kernel.StoreRoom(1, 88, longName.c_str());
    ASSERT_EQ(service.sent.size(), 4u);
    EXPECT_EQ(service.sent[0].wMsgId, 605);
    EXPECT_EQ(service.sent[1].wMsgId, 801);
    EXPECT_EQ(service.sent[2].wMsgId, 603);
    EXPECT_EQ(service.sent[3].wMsgId, 901);
    for (const auto& sent : service.sent) {
        EXPECT_EQ(sent.byNeedReply, 1);
        EXPECT_EQ(sent.byResendCount, 2);
    }
    STRU_OSTORE_ROOM store;
    OUnpackRecordFrom(store, service.sent[3].vecData.data(), int32_t(service.sent[3].vecData.size()));
    EXPECT_EQ(std::string(store.szRoomName), longName.substr(0, 40));
    EXPECT_EQ(store.dwSession, 7u);
}

TEST_F(Requests, LeavingSendsOneStateChangeWithoutReplyAndClearsTheLogin)
{
    service.info.i64UserId = 10086;
    service.info.byLoginState = STRU_OLOGIN_INFO::STATE_LOGGED_IN;
    // The second argument decides: 1 leaves the login state alone and 0 clears it, but both calls
    // send a pack, so the leaving one is at index 1.
    kernel.ChangeUserState(3, 1);
    EXPECT_EQ(service.info.byLoginState, STRU_OLOGIN_INFO::STATE_LOGGED_IN) << "new state 1 keeps it";
    kernel.ChangeUserState(3, 0);
    ASSERT_EQ(service.sent.size(), 2u);
    EXPECT_EQ(service.sent[1].wMsgId, 401);
    EXPECT_EQ(service.sent[1].byNeedReply, 0);
    EXPECT_EQ(service.sent[1].byResendCount, 10);
    EXPECT_EQ(service.info.byLoginState, STRU_OLOGIN_INFO::STATE_NONE);
}

TEST_F(Requests, AProfileChangePastTheSendBufferIsRefused)
{
    service.info.i64UserId = 10086;
    const std::string value(200, 'v');
    // The items all point into `value`, which must outlive both calls. Six values of 200
    // characters make 1200 and are refused as a whole, with nothing sent in part; four make 800
    // and go out as one pack.
    std::vector<STRU_OPROFILE_ITEM> items(6, STRU_OPROFILE_ITEM { 2, value.c_str() });
    EXPECT_FALSE(kernel.ChangeUserInfo(6, items.data()));
    EXPECT_TRUE(service.sent.empty());
    EXPECT_TRUE(kernel.ChangeUserInfo(4, items.data()));
    EXPECT_EQ(service.sent.size(), 1u);
}

TEST_F(Requests, LogoutDisarmsClosesAndResetsTheToken)
{
    service.info.strUserName = "kept";
    // The order is checked too: the fail-over is disarmed before the socket closes, the reverse of
    // a login, which arms it after opening.
    kernel.Logout();
    EXPECT_EQ(service.log, (std::vector<std::string> { "failover 0", "close", "reset" }));
    EXPECT_EQ(service.info.strUserName, "kept");
    EXPECT_TRUE(service.sent.empty());
}
