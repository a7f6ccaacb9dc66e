/*
 * Gives the account client's tests a fixture that points the process-wide client at local account
 * and HTTP peers, and a screen that turns callbacks into text lines. SetUp writes the peers'
 * addresses into the settings and hooks up the fixture's screen and room link; a case then acts on
 * the client, runs the main loop through pump or advance, and compares the lines in Events or the
 * requests the peers received. TearDown ends the session while those hooks are still in place, and
 * only then unhooks them.
 */
#include "AccountTestSupport.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "platform/CredentialStore.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "support/TempAppHome.h"
#include "web_api/ServerURL.h"
#include "web_api/VMTaskWebClientManager.h"

#include "peers/AccountCodec.h"
#include "peers/ServiceRoutes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <span>

namespace account_test {

namespace {
// Initialised at namespace scope, so that the temporary home is in place before a case reads or
// writes settings.
const auto& g_home = test_support::TempAppHome::install("velmora-account");

// Keeps a missing text apart from an empty one: a login line without a reason ends in "nil", one
// with an empty reason ends in a space, as in "login 1 4242 ".
std::string optionalText(const std::optional<std::string>& text)
{
    return text ? *text : std::string("nil");
}
} // namespace

void Events::add(std::string line)
{
    std::lock_guard lock(m_lock);
    m_lines.push_back(std::move(line));
}

// Returns a copy made under the lock, so a caller can walk the lines while more are added. `has`
// and `count` build on it and hold no lock while they compare.
std::vector<std::string> Events::lines() const
{
    std::lock_guard lock(m_lock);
    return m_lines;
}

// Compares whole lines, down to a trailing space; to match just the beginning, use `count`.
bool Events::has(const std::string& line) const
{
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

size_t Events::count(const std::string& prefix) const
{
    size_t n = 0;
    // rfind from position 0 can match only at the start of the line, and the comparison adds 0 or
    // 1. End the prefix with a space where names overlap: "userInfo" also counts "userInfoFail
    // 42", "userInfo " does not.
    for (const auto& line : lines())
        n += line.rfind(prefix, 0) == 0;
    return n;
}

void Events::clear()
{
    std::lock_guard lock(m_lock);
    m_lines.clear();
}

// The wording of this line and those below is what cases compare against, so a changed word, order
// or space breaks their expectations.
void RecordingScreen::OnLoginWithType(int32_t code, int64_t userId, const std::optional<std::string>& reason)
{
    m_events.add("login " + std::to_string(code) + " " + std::to_string(userId) + " " + optionalText(reason));
}
void RecordingScreen::OnChgUserInfo(bool saved, const std::string& reason, int32_t type)
{
    m_events.add(std::string("profile ") + (saved ? "YES " : "NO ") + reason + " " + std::to_string(type));
}
void RecordingScreen::OnChgUserPhoto(int32_t result) { m_events.add("photo " + std::to_string(result)); }
void RecordingScreen::OnRegisterResult(int64_t code, const std::string& message)
{
    m_events.add("register " + std::to_string(code) + " " + message);
}
void RecordingScreen::OnRegisterPhoneResult(int64_t code, const std::string& message)
{
    m_events.add("registerPhone " + std::to_string(code) + " " + message);
}
void RecordingScreen::OnSubmitQRLoginResult(const nlohmann::json& result) { m_events.add("qr " + result.dump()); }
void RecordingScreen::OnChangePassword(int32_t code) { m_events.add("password " + std::to_string(code)); }
void RecordingScreen::OnRecharge(int32_t code) { m_events.add("recharge " + std::to_string(code)); }
void RecordingScreen::OnFeedBackResult(bool success) { m_events.add(std::string("feedback ") + (success ? "YES" : "NO")); }
void RecordingScreen::OnGetPurchaseList(bool complete)
{
    m_events.add(std::string("purchases ") + (complete ? "YES" : "NO"));
}
void RecordingScreen::OnUserInfo(int64_t userId) { m_events.add("userInfo " + std::to_string(userId)); }
void RecordingScreen::OnUserInfoFail(int64_t userId) { m_events.add("userInfoFail " + std::to_string(userId)); }
void RecordingScreen::OnZORPUserValueOfUserLevel(int64_t userId) { m_events.add("level " + std::to_string(userId)); }
void RecordingScreen::OnZORPUserBalance() { m_events.add("balance"); }
void RecordingScreen::OnStoreRoom(int64_t roomId, int32_t type, bool isSuc)
{
    m_events.add("storeRoom " + std::to_string(roomId) + " " + std::to_string(type) + (isSuc ? " YES" : " NO"));
}
void RecordingScreen::OnGetUserInfo(const std::vector<std::shared_ptr<VMUserItem>>& users)
{
    std::string line = "getUserInfo";
    // Adds one "id:name" for each user, in the order given, such as "getUserInfo 42:Bea". An empty
    // list leaves the bare word, so an empty answer still shows as a call.
    for (const auto& user : users)
        line += " " + std::to_string(user->ID) + ":" + user->name();
    m_events.add(line);
}
void RecordingScreen::OnUserSequeezeLogOut(int64_t userId) { m_events.add("squeeze " + std::to_string(userId)); }

void AccountClientTest::SetUp()
{
    auto& loop = platform::MainLoop::main();
    // The loop belongs to the test's thread from here on, and delays follow a virtual clock that
    // `advance` moves, so a case can pass a delay of seconds without waiting for it.
    loop.bindToCurrentThread();
    loop.useVirtualClock(true);
    auto& defaults = platform::UserDefaults::standard();
    // Hosts are counted from 0 at the peer but from 1 in the settings: host 0 goes under
    // "VMAccountServerHost1", host 2 under "VMAccountServerHost3".
    for (int host = 0; host < 3; ++host)
        defaults.set("VMAccountServerHost" + std::to_string(host + 1), peers::AccountServerPeer::hostAddress(host));
    accountPort() = m_account.port();
    defaults.set("VMAccountServerPort", static_cast<int64_t>(m_account.port()));
    m_account.addAccount(kUserId, kPassword);

    m_http.serve(peers::serviceRoutes(m_world));
    // These four settings take the address without a closing slash, while the setters below are
    // given one with it.
    const std::string base = m_http.url("");
    for (const char* key : {"VMAccountPassportHost", "VMAccountPayHost", "VMAccountLoginHost", "VMAccountClientHost"})
        defaults.set(key, base);
    ServerURL::setApiHost(m_http.url("/"));
    VMTaskWebClientManager::setHosts(m_http.url("/"), m_http.url("/"));
    VMWebClientManager::defaultWebClient().setListServiceHost(m_http.url("/"));
    setNetwork(true);
    client().setDelegate(m_screen);
    client().setRoomLink(m_room);
    // The hook captures this fixture, which the client outlives, so TearDown has to replace it.
    client().setRestoreTransactionHook([this] { m_events.add("restoreTransactionObserver"); });
}

void AccountClientTest::TearDown()
{
    // The client, its kernel, the main loop and the app home outlive a case
    // when the program's cases share a process. What a case set going must
    // end while the case can still hear it: the kernel's session is closed,
    // so that nothing more arrives from the account server, and what already
    // came (a login answer waiting for the main loop, the room-link calls it
    // posts) is delivered to this fixture, whose room link writes into this
    // case's events. Then the client forgets the session, its delayed calls
    // and its timer, and the settings and secrets a case saved go, so that
    // the next case starts as a fresh launch would.
    auto& loop = platform::MainLoop::main();
    // Each log-out step is followed by a drain, so that what it posted runs before the next step
    // and before the hooks are taken away.
    client().logOutPart2();
    loop.drain();
    client().logOutPart3();
    loop.drain();
    client().velmweiboLogOut();
    client().setUserLoginType(0);
    client().currentPassword.reset();
    client().currentUserName.reset();
    client().currentWeiboUserName.reset();
    client().currentWeiboPassword.reset();
    client().isGuest = false;
    client().isLogin = false;
    client().isOutTime = false;
    client().isSwitchAccount = false;
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    auto& defaults = platform::UserDefaults::standard();
    std::error_code ignored;
    // The order matters: the settings are flushed first, then their file is removed, and the
    // reload comes when the file is gone. The error code keeps a missing file from throwing.
    defaults.flush();
    std::filesystem::remove(defaults.file(), ignored);
    defaults.reload();
    for (const char* secret : {"Password", "more_accountList", "weiboPassword", "VelmWeiboAuthData.AccessTokenKey",
                               "VelmWeiboAuthData.refresh_token"})
        platform::CredentialStore::standard().remove(secret);

    // The delegate, the room link and the hook lead into this fixture; left in place, a later call
    // from the client would reach a destroyed object.
    client().setDelegate({});
    client().setRoomLink(nullptr);
    client().setRestoreTransactionHook({});
    VMTaskWebClientManager::setHosts("", "");
    ServerURL::setApiHost("");
    // An empty override lifts the forced status altogether; 0 would leave the next user of the
    // class offline.
    VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);
}

// Hands back the loop's own result, which cases assert on when they wait for something to happen.
bool AccountClientTest::pump(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    return platform::MainLoop::main().runUntil(pred, limit);
}

void AccountClientTest::advance(std::chrono::milliseconds ms)
{
    platform::MainLoop::main().advance(ms);
}

void AccountClientTest::setNetwork(bool on)
{
    VMUitily::defaultUitily().setNetWorkStatusOverride(on ? 1 : 0);
}

// Returns at the first login line, whatever its code, so a case that needs a success checks the
// line itself. The assertions end just this helper when they fail, not the calling case.
void AccountClientTest::logInAccount()
{
    ASSERT_EQ(client().loginWithUserName(std::to_string(kUserId), kPassword), 101);
    ASSERT_TRUE(pump([&] { return m_events.count("login ") > 0; }));
}

// Lists message ids in order of first arrival and counts a resent pack once, by its sequence:
// sequences 7, 7, 8 give two ids. The kind is tested first, so a pack of another kind never enters
// `seen` and cannot hide a request with the same sequence.
std::vector<uint16_t> AccountClientTest::requestIds() const
{
    std::vector<uint16_t> ids;
    std::set<uint16_t> seen;
    for (const auto& received : m_account.received()) {
        if (received.pack.kind != 0 || !seen.insert(received.pack.sequence).second)
            continue;
        ids.push_back(received.pack.messageId());
    }
    return ids;
}

// Counts over all the peer has received so far, so a case interested in one step takes the count
// before it and subtracts.
size_t AccountClientTest::requestCount(uint16_t messageId) const
{
    const auto ids = requestIds();
    return std::count(ids.begin(), ids.end(), messageId);
}

// Null while nobody is logged in, as after TearDown, so check it before use where a log-out may
// have happened.
std::shared_ptr<VMCurrentUserItem> currentUser()
{
    return VMWebClientManager::defaultWebClient().currentUserItem();
}

std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Only the first `length` bytes are filled, 16 for MD5, out of a buffer sized for the longest
    // digest. Each byte gives its high half first, so 0x4f becomes "4f" and the result has 32
    // lower-case digits.
    for (unsigned char byte : std::span(digest, length)) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

} // namespace account_test
