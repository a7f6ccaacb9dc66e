// The older HTTP core: duplicate requests share the reply in flight, requests
// with other fields get their own, receivers hear their URL text as the
// notification name, failures carry the client's two texts, and block
// requests escape their bodies and decode their replies.
#include "WebTestSupport.h"

#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "peers/HttpPeer.h"
#include "platform/UserSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerFailure;
using peers::HttpPeerReply;
using peers::HttpPeerRequest;
using web_test::core;
using web_test::pump;
using web_test::RecordingReceiver;

namespace {


class PasswordUser : public VMCurrentUserLink {
public:
    std::string password() const override { return "pa ss+word&=1"; }
    void saveCurrentUserLogIn() override {}
};

class HttpCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core().setRequestTimeouts(10s, 20s);
        // Answers with the method and the "id" field; a test that needs later
        // requests to find the first still in flight holds the route.
        m_peer.route("", "/task", [](const HttpPeerRequest& request) {
            return HttpPeerReply::text(request.method + " id=" + request.param("id"));
        });
    }
    void TearDown() override { core().setRequestTimeouts(10s, 20s); }

    // Sends one form request with a fresh receiver of its own.
    std::shared_ptr<RecordingReceiver> send(const std::string& url, const VMWebClientManager::Parameters& fields)
    {
        auto receiver = std::make_shared<RecordingReceiver>();
        core().setHttpDelegate(receiver);
        core().API(url, fields);
        return receiver;
    }

    HttpPeer m_peer;
};

TEST_F(HttpCoreTest, DuplicatesShareTheReplyAndOtherFieldsGetTheirOwn)
{
    using Fields = VMWebClientManager::Parameters;
    struct Row {
        const char* why;
        Fields first;
        Fields second;
        size_t sent;           // requests the peer received
        const char* firstHeard;
        const char* secondHeard;
    };
    const Row rows[] = {
        // Same URL without fields: one request, and the second caller is not left silent.
        {"same GET", std::nullopt, std::nullopt, 1, "GET id=", "GET id="},
        // Same fields: one request, one reply for both.
        {"same POST", Fields{{{"id", "1"}}}, Fields{{{"id", "1"}}}, 1, "POST id=1", "POST id=1"},
        // Like two task reports to one URL: each its own reply, never the first one's.
        {"other fields", Fields{{{"id", "1"}}}, Fields{{{"id", "2"}}}, 2, "POST id=1", "POST id=2"},
        // A form POST is never a duplicate of a GET in flight.
        {"POST after GET", std::nullopt, Fields{{{"id", "3"}}}, 2, "GET id=", "POST id=3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.clearRequests();
        const std::string url = m_peer.url("/task");
        m_peer.hold("", "/task");
        auto first = send(url, row.first);
        auto second = send(url, row.second);
        m_peer.release("", "/task");
        ASSERT_TRUE(pump([&] { return first->count() == 1 && second->count() == 1; }));
        EXPECT_EQ(m_peer.count("/task"), row.sent);
        EXPECT_EQ(first->heard()[0].body, row.firstHeard);
        EXPECT_EQ(second->heard()[0].body, row.secondHeard);
        EXPECT_EQ(first->heard()[0].name, url);
        EXPECT_TRUE(core().requestList().empty());
    }
}

TEST_F(HttpCoreTest, ACookieRequestCarriesThatCookieAlone)
{
    m_peer.route("", "/me", [](const HttpPeerRequest& request) {
        return HttpPeerReply::text(request.method + " " + request.header("Cookie"));
    });
    struct Row {
        const char* why;
        VMWebClientManager::Parameters fields;
        const char* heard;
    };
    const Row rows[] = {
        {"no fields: a GET", std::nullopt, "GET SESSION=abc"},
        {"fields: a POST", VMWebClientManager::Parameters{{{"id", "1"}}}, "POST SESSION=abc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto receiver = std::make_shared<RecordingReceiver>();
        core().APIHttpCookie(m_peer.url("/me"), row.fields, "SESSION=abc", receiver);
        ASSERT_TRUE(pump([&] { return receiver->count() == 1; }));
        EXPECT_EQ(receiver->heard()[0].body, row.heard);
        EXPECT_EQ(receiver->heard()[0].name, m_peer.url("/me"));
    }
}

TEST_F(HttpCoreTest, ARequestInFlightIsKnownAsLongAsItRuns)
{
    using Fields = VMWebClientManager::Parameters;
    const std::string url = m_peer.url("/task");
    m_peer.hold("", "/task");
    auto receiver = send(url, Fields{{{"id", "1"}}});
    ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    const auto probe = [&](const Fields& fields) {
        VMFormRequest request(url, url);
        request.requestMethod = fields ? "POST" : "GET";
        request.postData = fields;
        return core().isRequestingWithRequest(request);
    };
    EXPECT_TRUE(probe(Fields{{{"id", "1"}}}));
    EXPECT_FALSE(probe(Fields{{{"id", "2"}}}));
    EXPECT_FALSE(probe(std::nullopt));
    m_peer.release("", "/task");
    ASSERT_TRUE(pump([&] { return receiver->count() == 1; }));
    EXPECT_FALSE(probe(Fields{{{"id", "1"}}}));
}

TEST_F(HttpCoreTest, TheNotificationNameIsTheUrlTextAsPassed)
{
    m_peer.route("GET", "/room list", HttpPeerReply::text("ok"));
    // The text already holds an escape and a blank: it is escaped once more
    // for sending, and the name keeps it as the caller wrote it.
    const std::string url = m_peer.url("/room list?name=a%20b");
    auto receiver = send(url, std::nullopt);
    ASSERT_TRUE(pump([&] { return receiver->count() == 1; }));
    EXPECT_EQ(receiver->heard()[0].name, url);
    ASSERT_EQ(m_peer.requests().size(), 1u);
    EXPECT_EQ(m_peer.requests()[0].path, "/room list");
    EXPECT_EQ(m_peer.requests()[0].query, "name=a%2520b");
}

TEST_F(HttpCoreTest, AnyCompletedExchangeIsFinished)
{
    m_peer.route("GET", "/gone", HttpPeerReply::text("<html>gone</html>", "text/html", 404));
    auto receiver = send(m_peer.url("/gone"), std::nullopt);
    ASSERT_TRUE(pump([&] { return receiver->count() == 1; }));
    const auto heard = receiver->heard()[0];
    EXPECT_FALSE(heard.failed);
    EXPECT_EQ(heard.status, 404);
    EXPECT_EQ(heard.body, "<html>gone</html>");
}

TEST_F(HttpCoreTest, FailuresCarryTheClientsTextsAndHaveLeftTheList)
{
    struct Row {
        const char* why;
        HttpPeerFailure failure;
        // A peer that never answers meets the short limit; a refusal must come
        // first whatever the machine's pace (a sanitizer run is slow), so its
        // limit is far away.
        std::chrono::milliseconds timeout;
        const char* text;
    };
    const Row rows[] = {
        {"time-out", HttpPeerFailure::Timeout, 400ms, "请求超时，请稍后重试！"},
        {"refused connection", HttpPeerFailure::Refused, 30s, "网络连接失败，请检查网络！"},
    };
    m_peer.route("GET", "/fail", HttpPeerReply::text("never"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        core().setRequestTimeouts(row.timeout, row.timeout);
        m_peer.fail("GET", "/fail", row.failure);
        const std::string url = m_peer.url("/fail");
        auto receiver = send(url, std::nullopt);
        ASSERT_TRUE(pump([&] { return receiver->count() == 1; }, 40s));
        const auto heard = receiver->heard()[0];
        EXPECT_TRUE(heard.failed);
        EXPECT_EQ(heard.name, url + "Error");
        EXPECT_EQ(heard.errorText, row.text);
        // Out of the list before the failure receiver ran.
        EXPECT_EQ(heard.inFlightAtCall, 0u);
    }
}

TEST_F(HttpCoreTest, AReceiverGoneBeforeTheEndIsSkipped)
{
    m_peer.hold("", "/task");
    auto gone = send(m_peer.url("/task"), std::nullopt);
    std::weak_ptr<RecordingReceiver> watch = gone;
    gone.reset();
    auto later = send(m_peer.url("/task"), std::nullopt);
    m_peer.release("", "/task");
    ASSERT_TRUE(pump([&] { return later->count() == 1; }));
    EXPECT_TRUE(watch.expired());
}

TEST_F(HttpCoreTest, RequestsStartedOffTheMainThreadEndOnIt)
{
    // A thread playing the room kernel sends while the main thread runs the loop.
    constexpr int kSenders = 4;
    std::vector<std::shared_ptr<RecordingReceiver>> receivers(kSenders);
    for (auto& r : receivers)
        r = std::make_shared<RecordingReceiver>();
    std::thread kernel([&] {
        for (int i = 0; i < kSenders; ++i) {
            core().setHttpDelegate(receivers[i]);
            core().API(m_peer.url("/task"), VMWebClientManager::Parameters{{{"id", std::to_string(i)}}});
        }
    });
    // The delegate is swapped between calls on the other thread, so which
    // receiver goes with which request is not fixed; every request ends once.
    ASSERT_TRUE(pump([&] {
        size_t n = 0;
        for (auto& r : receivers)
            n += r->count();
        return n == kSenders;
    }));
    kernel.join();
    EXPECT_EQ(m_peer.count("/task"), static_cast<size_t>(kSenders));
}

TEST_F(HttpCoreTest, EachSenderHearsItsOwnRepliesWhateverTheOtherThreadDoes)
{
    // Two senders on two threads at once, as the account service's log-out
    // report and the main thread's requests are; each passes itself with its
    // requests, while the shared delegate keeps changing hands in between.
    constexpr int kEach = 6;
    auto mainSender = std::make_shared<RecordingReceiver>();
    auto otherSender = std::make_shared<RecordingReceiver>();
    auto bystander = std::make_shared<RecordingReceiver>();
    auto sendAll = [&](const std::shared_ptr<RecordingReceiver>& self, const std::string& prefix) {
        for (int i = 0; i < kEach; ++i) {
            core().setHttpDelegate(bystander);
            core().API(m_peer.url("/task"), VMWebClientManager::Parameters{{{"id", prefix + std::to_string(i)}}},
                       self);
        }
    };
    std::thread other([&] { sendAll(otherSender, "other"); });
    sendAll(mainSender, "main");
    ASSERT_TRUE(pump([&] { return mainSender->count() + otherSender->count() == 2 * kEach; }));
    other.join();
    core().setHttpDelegate({});

    auto ids = [](const RecordingReceiver& receiver) {
        std::vector<std::string> out;
        for (const auto& heard : receiver.heard())
            out.push_back(heard.body);
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> mainIds, otherIds;
    for (int i = 0; i < kEach; ++i) {
        mainIds.push_back("POST id=main" + std::to_string(i));
        otherIds.push_back("POST id=other" + std::to_string(i));
    }
    EXPECT_EQ(ids(*mainSender), mainIds);
    EXPECT_EQ(ids(*otherSender), otherIds);
    EXPECT_EQ(bystander->count(), 0u);
}

// --- Block requests ------------------------------------------------------------------

TEST_F(HttpCoreTest, BlockRequestsEscapeTheirBodyAndShareDuplicates)
{
    m_peer.route("", "/apply", [](const HttpPeerRequest& request) {
        return HttpPeerReply::text("{\"ret\":0,\"body\":\"" + request.body + "\"}", "application/json");
    });
    // Held, so that the second request finds the first still in flight.
    m_peer.hold("", "/apply");
    const std::string url = m_peer.url("/apply");
    std::vector<std::optional<std::string>> texts;
    auto keep
        = platform::UserSession::bound([&](std::optional<std::string> text) { texts.push_back(std::move(text)); });
    core().APIBlockHander(url, std::nullopt, keep);
    core().APIBlockHander(url, std::nullopt, keep);
    // A Chinese value goes as "?"; characters of form syntax are escaped, so
    // that no field can be added.
    core().APIBlockHander(url, VMWebClientManager::Parameters{{{"b", "中"}, {"a&b", "x=y"}}}, keep);
    m_peer.release("", "/apply");
    ASSERT_TRUE(pump([&] { return texts.size() == 3; }));
    EXPECT_EQ(m_peer.count("/apply"), 2u);
    EXPECT_EQ(core().blockRequestCount(), 0u);
    const auto requests = m_peer.requests();
    const auto post = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.method == "POST"; });
    ASSERT_NE(post, requests.end());
    EXPECT_EQ(post->body, "&b=?&a%26b=x%3Dy");
    EXPECT_EQ(post->param("a&b"), "x=y");
    int gets = 0;
    for (const auto& text : texts) {
        ASSERT_TRUE(text.has_value());
        gets += *text == "{\"ret\":0,\"body\":\"\"}";
    }
    EXPECT_EQ(gets, 2);
}

TEST_F(HttpCoreTest, BlockBodiesCarryEscapedValuesAsTheyAreGiven)
{
    m_peer.route("POST", "/status.php", HttpPeerReply::text(R"({"code":1})", "application/json"));
    // A sealed password (base64 holds "+", "/" and "="), escaped once by the
    // sealing and once more for the service, which undoes both.
    auto user = std::make_shared<PasswordUser>();
    core().setCurrentUserLink(user);
    const std::string once = VMUitily::defaultUitily().getCurrentPassRSApass().value_or("");
    core().setCurrentUserLink(nullptr);
    ASSERT_FALSE(once.empty());
    const std::string twice = VMStringCategory::encodeURL(once);
    ASSERT_NE(once, twice);

    std::optional<std::optional<std::string>> heard;
    core().APIBlockHander(m_peer.url("/status.php"),
                          VMWebClientManager::Parameters{{{"user_id", "1001"}, {"pwd", twice}, {"source", "12"}}},
                          platform::UserSession::bound([&](auto text) { heard = text; }));
    ASSERT_TRUE(pump([&] { return heard.has_value(); }));
    const auto sent = m_peer.requests().back();
    EXPECT_EQ(sent.body, "&user_id=1001&pwd=" + twice + "&source=12");
    // One form decoding at the service gives the once-escaped text back.
    EXPECT_EQ(sent.param("pwd"), once);
}

TEST_F(HttpCoreTest, BlockRepliesAreDecodedOrNothing)
{
    HttpPeerReply gb = HttpPeerReply::text("房间=1", "text/plain");
    gb.gb18030 = true;
    m_peer.route("GET", "/gb", gb);
    m_peer.route("GET", "/bytes", HttpPeerReply::text(std::string("\xff\xfe\x80", 3)));
    core().setRequestTimeouts(400ms, 400ms);
    m_peer.route("GET", "/slow", HttpPeerReply::text("late"));
    m_peer.fail("GET", "/slow", HttpPeerFailure::Timeout);

    std::optional<std::optional<std::string>> gbText, utfOfGb, badText, timedOut;
    core().APIBlockGBK(m_peer.url("/gb"), std::nullopt,
                       platform::UserSession::bound([&](auto text) { gbText = text; }));
    ASSERT_TRUE(pump([&] { return gbText.has_value(); }));
    core().APIBlockHander(m_peer.url("/gb"), std::nullopt,
                          platform::UserSession::bound([&](auto text) { utfOfGb = text; }));
    core().APIBlockHander(m_peer.url("/bytes"), std::nullopt,
                          platform::UserSession::bound([&](auto text) { badText = text; }));
    core().APIBlockHander(m_peer.url("/slow"), std::nullopt,
                          platform::UserSession::bound([&](auto text) { timedOut = text; }));
    ASSERT_TRUE(pump([&] { return utfOfGb && badText && timedOut; }));
    EXPECT_EQ(*gbText, std::optional<std::string>("房间=1"));
    // GB18030 bytes are no UTF-8 text.
    EXPECT_EQ(*utfOfGb, std::nullopt);
    EXPECT_EQ(*badText, std::nullopt);
    EXPECT_EQ(*timedOut, std::nullopt);
}

} // namespace

// The older roads (the form road and the block road) take the session
// themselves: a request of the last user, answered after his log-out, reaches
// neither its receiver nor its block; the next user's same request is not
// taken for a duplicate of it, is sent and heard; and neither road keeps a
// request in its list.
TEST_F(HttpCoreTest, AnswersOfAnEndedSessionReachNoReceiverNorBlockOnEitherRoad)
{
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "the block road" : "the form road");
        m_peer.clearRequests();
        m_peer.hold("", "/task");
        const std::string url = m_peer.url("/task");
        const VMWebClientManager::Parameters fields{{{"id", "7"}}};
        std::vector<std::optional<std::string>> lastTexts, nextTexts;
        std::shared_ptr<RecordingReceiver> last, next;
        auto ask = [&](std::vector<std::optional<std::string>>& texts) {
            if (block) {
                core().APIBlockHander(
                    url, fields,
                    platform::UserSession::bound([&texts](std::optional<std::string> text) { texts.push_back(text); }));
                return std::shared_ptr<RecordingReceiver>();
            }
            return send(url, fields);
        };
        last = ask(lastTexts);
        ASSERT_TRUE(m_peer.waitForRequests(1, 10s));
        platform::UserSession::end();
        next = ask(nextTexts);
        ASSERT_TRUE(m_peer.waitForRequests(2, 10s)) << "the next user's request joined the last one's";
        m_peer.release("", "/task");
        ASSERT_TRUE(pump([&] { return block ? !nextTexts.empty() : next->count() == 1; }));
        pump([] { return false; }, 200ms);

        if (block) {
            EXPECT_TRUE(lastTexts.empty());
            ASSERT_EQ(nextTexts.size(), 1u);
            EXPECT_EQ(nextTexts[0], std::optional<std::string>("POST id=7"));
            EXPECT_EQ(core().blockRequestCount(), 0u);
        } else {
            EXPECT_EQ(last->count(), 0u);
            EXPECT_EQ(next->heard()[0].body, "POST id=7");
            EXPECT_TRUE(core().requestList().empty());
        }
    }
}
