/*
 * Drives the HTTP client against small servers run by the cases themselves and checks what comes
 * back: status, headers, body, error code, progress, and on which thread the completion ran. Most
 * cases set a route on the fixture's peer, send through fetch, which turns the main loop until the
 * completion ran, and then compare the outcome with the requests the peer logged. Cases about
 * cancelling, delivery on a queue, ended sessions and the count of requests in flight call the
 * client directly, since they must act between sending and completion. The redirect rules are also
 * checked as a plain function, without a network. One download case changes a limit of the whole
 * process and therefore runs in a child program.
 */
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "platform/OperationQueue.h"
#include "platform/UserSession.h"

#include "peers/HttpPeer.h"
#include "platform/HttpInFlight.h"
#include "peers/ClosedPorts.h"
#include "peers/DroppingHttpServer.h"
#include "support/ChildCase.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <sys/resource.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerReply;
using peers::HttpPeerRequest;

namespace {

// Googletest builds a new fixture for each case, so the peer's routes and log, and the client,
// start fresh every time. Cases can therefore count the peer's requests from zero.
class HttpClientTest : public ::testing::Test {
protected:
    // The folder carries the running case's name, so cases do not meet each other's files. It is
    // emptied before the case, not after it, which leaves the files of the last run to look at.
    void SetUp() override
    {
        m_folder = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "http-client" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }

    // What the callbacks of one request recorded. A completion that never ran shows as zero
    // completions and a default response.
    struct Outcome {
        HttpResponse response;
        // A count and not a flag, so that a second completion of the same request shows as 2
        // instead of passing unseen.
        int completions = 0;
        bool onMainThread = false;
        std::vector<HttpProgress> progress;
        // Reports that came when the completion had already run. They are also added to the
        // progress list, so this count is what tells them apart.
        int progressAfterCompletion = 0;
    };

    // Sends the request and runs the main loop until its completion ran.
    Outcome fetch(HttpRequest request, bool withProgress = false, std::chrono::milliseconds limit = 10s)
    {
        // Shared with both callbacks: if the limit passes and fetch returns, a completion that
        // runs later still writes to memory that exists.
        auto outcome = std::make_shared<Outcome>();
        HttpClient::Progress progress;
        if (withProgress) {
            progress = platform::sessionFree([outcome](const HttpProgress& p) {
                if (outcome->completions)
                    ++outcome->progressAfterCompletion;
                outcome->progress.push_back(p);
            });
        }
        m_client.send(
            std::move(request),
            platform::sessionFree([outcome](HttpResponse& response) {
                outcome->onMainThread = isMainThread();
                outcome->response = std::move(response);
                ++outcome->completions;
            }),
            HttpClient::onMainLoop(), progress);
        // An EXPECT, because googletest's ASSERT macros return without a value and cannot be used
        // in a function that returns one. When the limit passes, the caller still gets an outcome,
        // with no completions in it.
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return outcome->completions > 0; }, limit));
        // Anything that would wrongly follow the completion is posted by now.
        MainLoop::main().drain();
        return *outcome;
    }

    std::string fileText(const std::filesystem::path& path)
    {
        // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
        // string, so a missing file and an empty one look the same here.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Declared before the client, and members are destroyed in reverse order: the client goes
    // first, while the peer it may still be talking to is alive.
    HttpPeer m_peer;
    HttpClient m_client;
    std::filesystem::path m_folder;
};

TEST_F(HttpClientTest, GetCarriesEscapedQueryAndAnswersOnTheMainThreadWithHeaders)
{
    // The peer answers with the parameters as it decoded them, so the reply text shows that the
    // escaping can be undone, while the logged query shows how it was written on the wire.
    m_peer.route("GET", "/echo", [](const HttpPeerRequest& r) {
        HttpPeerReply reply = HttpPeerReply::text("q=" + r.param("q") + ";n=" + r.param("n"), "application/json");
        reply.headers.emplace_back("X-Velmora-Test", "yes");
        return reply;
    });
    // The value holds characters that would split or end a query if sent raw. The space becomes
    // %20, & becomes %26, = becomes %3D, / becomes %2F, and é, two bytes in UTF-8, becomes %C3%A9.
    auto outcome = fetch(HttpRequest::get(m_peer.url("/echo"), {{"q", "a b&c=d/é"}, {"n", "1"}}));

    ASSERT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_FALSE(outcome.response.error);
    EXPECT_EQ(outcome.response.status, 200);
    EXPECT_TRUE(outcome.response.succeeded());
    EXPECT_EQ(outcome.response.text(), "q=a b&c=d/é;n=1");
    // The headers are asked for in lower case though the peer was given X-Velmora-Test: names must
    // match whatever their case.
    EXPECT_EQ(outcome.response.header("content-type").value_or(""), "application/json");
    EXPECT_EQ(outcome.response.header("x-velmora-test").value_or(""), "yes");
    EXPECT_EQ(outcome.response.contentLength(), static_cast<int64_t>(outcome.response.body.size()));
    auto log = m_peer.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].query, "q=a%20b%26c%3Dd%2F%C3%A9&n=1");
}

TEST_F(HttpClientTest, QueryIsAppendedToAUrlThatAlreadyHasOne)
{
    // Three ways to join: an & after an existing parameter, nothing after a bare question mark,
    // and no question mark at all when there are no parameters.
    EXPECT_EQ(HttpRequest::get("http://h/p?x=1", {{"y", "2"}}).url, "http://h/p?x=1&y=2");
    EXPECT_EQ(HttpRequest::get("http://h/p?", {{"y", "2"}}).url, "http://h/p?y=2");
    EXPECT_EQ(HttpRequest::get("http://h/p", {}).url, "http://h/p");
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotTransportErrors)
{
    struct Case {
        int status;
        std::string body;
    };
    // Two failures and two successes: 404 and 500 must carry their status and body with no error
    // set, and 204 covers an answer with an empty body. Only the part below 300 counts as
    // succeeded, so 201 does and 404 does not.
    for (const Case& c : {Case{404, "missing"}, Case{500, "boom"}, Case{201, "made"}, Case{204, ""}}) {
        SCOPED_TRACE(c.status);
        m_peer.route("GET", "/status", HttpPeerReply::text(c.body, "text/plain", c.status));
        auto outcome = fetch(HttpRequest::get(m_peer.url("/status")));
        EXPECT_FALSE(outcome.response.error);
        EXPECT_EQ(outcome.response.status, c.status);
        EXPECT_EQ(outcome.response.text(), c.body);
        EXPECT_EQ(outcome.response.succeeded(), c.status < 300);
    }
}

TEST_F(HttpClientTest, PostBodiesArriveAsThePeerParsesThem)
{
    m_peer.route("POST", "/form", HttpPeerReply::text("ok"));
    m_peer.route("POST", "/json", HttpPeerReply::text("ok"));
    m_peer.route("POST", "/raw", HttpPeerReply::text("ok"));

    fetch(HttpRequest::postForm(m_peer.url("/form"), {{"user", "张三"}, {"pwd", "a&b=c"}}));
    fetch(HttpRequest::postJson(m_peer.url("/json"), {{"id", 7}, {"name", "安"}}));
    // The length is given because the literal starts with a zero byte; without it the string would
    // end there and be empty.
    fetch(HttpRequest::post(m_peer.url("/raw"), std::string("\x00\x01\xff", 3), "application/octet-stream"));

    // Each fetch waits for its completion before the next is sent, so the log's order is the order
    // of the calls above.
    auto log = m_peer.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(log[0].param("user"), "张三");
    EXPECT_EQ(log[0].param("pwd"), "a&b=c");
    EXPECT_EQ(log[1].header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(log[1].body), (nlohmann::json{{"id", 7}, {"name", "安"}}));
    EXPECT_EQ(log[2].body, std::string("\x00\x01\xff", 3));
    // An Expect: 100-continue header would have the client wait for an interim answer before it
    // sends the body. The request must go without one.
    EXPECT_EQ(log[2].header("Expect"), "");
}

TEST_F(HttpClientTest, APostWhoseConnectionDiesIsNotSentAgain)
{
    // The first POST's connection ends once the server has read it whole.
    peers::DroppingHttpServer server(peers::DroppingHttpServer::startingWith("POST "));
    // The server drops only requests that start with "POST ", so the GETs before and after the
    // payment on the same base address are answered.
    const std::string base = server.url("");
    // A first exchange leaves a connection to reuse.
    auto warm = fetch(HttpRequest::get(base + "/warm"));
    // An ASSERT, because without a working first exchange there is no connection to reuse and the
    // rest would show nothing.
    ASSERT_FALSE(warm.response.error) << warm.response.error.message;
    ASSERT_EQ(warm.response.status, 200);

    auto paid = fetch(HttpRequest::postForm(base + "/pay", {{"amount", "100"}}));
    // Sent once, and its loss is a failure, never a second payment.
    EXPECT_TRUE(paid.response.error);
    // The server counts the requests it picked to drop. A client that quietly repeated the POST on
    // a new connection would make this 2.
    EXPECT_EQ(server.picked(), 1);

    // A GET on a dead connection may still be repeated; the client goes on working.
    auto after = fetch(HttpRequest::get(base + "/after"));
    EXPECT_FALSE(after.response.error) << after.response.error.message;
}

// What a request does decides, not its method: a GET that allocates a room
// or follows someone is sent once too.
TEST_F(HttpClientTest, AGetThatChangesStateIsNotSentAgainWhenItsConnectionDies)
{
    // Only the path under /allocate is dropped, so /warm can set up the connection and /after can
    // show that the client still works.
    peers::DroppingHttpServer server(peers::DroppingHttpServer::startingWith("GET /allocate"));
    const std::string base = server.url("");
    auto warm = fetch(HttpRequest::get(base + "/warm"));
    ASSERT_FALSE(warm.response.error) << warm.response.error.message;

    auto allocation = HttpRequest::get(base + "/allocate?room=1");
    // This flag is what rules out a repeat. The method alone would let a GET be sent again when
    // its reused connection dies.
    allocation.changesState = true;
    auto allocated = fetch(std::move(allocation));
    EXPECT_TRUE(allocated.response.error);
    EXPECT_EQ(server.picked(), 1);

    auto after = fetch(HttpRequest::get(base + "/after"));
    EXPECT_FALSE(after.response.error) << after.response.error.message;
}

TEST_F(HttpClientTest, MultipartCarriesFieldsAndBinaryFiles)
{
    m_peer.route("POST", "/upload", HttpPeerReply::text("ok"));
    // The explicit length, 19, keeps the two zero bytes inside the content: 10 bytes up to and
    // including them, 8 for the word with its spaces, and the last byte. A zero byte, a line break
    // or a byte above 127 must not cut or change a part.
    std::string picture("\x89PNG\r\n\x1a\n\x00\x00 binary \xff", 19);
    // Each part is a name, its content, a file name and a content type. The first has no file name
    // and arrives as a plain field; the last has a file name but no type, and must arrive as
    // application/octet-stream.
    auto request = HttpRequest::postMultipart(m_peer.url("/upload"),
                                              {{"uid", "42", "", ""},
                                               {"avatar", picture, "face.png", "image/png"},
                                               {"blob", "xyz", "data.bin", ""}});
    auto outcome = fetch(std::move(request));
    EXPECT_EQ(outcome.response.status, 200);

    auto log = m_peer.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].header("Content-Type").find("multipart/form-data; boundary="), std::string::npos);
    const auto* uid = log[0].part("uid");
    const auto* avatar = log[0].part("avatar");
    const auto* blob = log[0].part("blob");
    // part gives a pointer that is tested here before the lines below follow it; a missing part
    // then ends the case instead of crashing the program.
    ASSERT_TRUE(uid && avatar && blob);
    EXPECT_EQ(uid->content, "42");
    EXPECT_EQ(uid->fileName, "");
    EXPECT_EQ(avatar->content, picture);
    EXPECT_EQ(avatar->fileName, "face.png");
    EXPECT_EQ(avatar->contentType, "image/png");
    EXPECT_EQ(blob->contentType, "application/octet-stream");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOrReportedAsAsked)
{
    m_peer.route("GET", "/old", HttpPeerReply::redirect("/new"));
    m_peer.route("GET", "/new", HttpPeerReply::text("fresh"));
    m_peer.route("GET", "/loop", HttpPeerReply::redirect("/loop"));

    auto followed = fetch(HttpRequest::get(m_peer.url("/old")));
    EXPECT_EQ(followed.response.status, 200);
    EXPECT_EQ(followed.response.text(), "fresh");
    // The response names the address that answered in the end, not the one asked for, and counts
    // the one step from /old to /new.
    EXPECT_EQ(followed.response.url, m_peer.url("/new"));
    EXPECT_EQ(followed.response.redirectCount, 1);
    // Only the final response's headers describe the body.
    EXPECT_FALSE(followed.response.header("Location"));

    auto request = HttpRequest::get(m_peer.url("/old"));
    // With following turned off the 302 is itself the answer, and its Location header is left for
    // the caller to read.
    request.followRedirects = false;
    auto kept = fetch(std::move(request));
    EXPECT_EQ(kept.response.status, 302);
    EXPECT_EQ(kept.response.header("Location").value_or(""), "/new");

    auto looping = HttpRequest::get(m_peer.url("/loop"));
    // /loop leads back to itself, so only the limit ends the chain. Running out of allowed
    // redirects is an error of its own, not the last 302 handed back.
    looping.maxRedirects = 3;
    auto loop = fetch(std::move(looping));
    EXPECT_EQ(loop.response.error.code, HttpErrorCode::TooManyRedirects);
}

TEST_F(HttpClientTest, MaxRedirectsIsTheExactLimit)
{
    // A chain of three redirects: /c3 -> /c2 -> /c1 -> /end.
    m_peer.route("GET", "/c3", HttpPeerReply::redirect("/c2"));
    // Together with /c3 above and /c1 below, this makes a chain in which /end is reached by the
    // third redirect, so a limit one too high or too low gives a different result in one of the
    // rows.
    m_peer.route("GET", "/c2", HttpPeerReply::redirect("/c1"));
    m_peer.route("GET", "/c1", HttpPeerReply::redirect("/end"));
    m_peer.route("GET", "/end", HttpPeerReply::text("end"));
    struct Case {
        int maxRedirects;
        bool followed;
    };
    const Case cases[] = {
        {3, true},   // exactly as many as the chain has
        {2, false},  // one short: the third redirect is one too many
        {0, false},  // none allowed
    };
    for (const auto& c : cases) {
        auto request = HttpRequest::get(m_peer.url("/c3"));
        request.maxRedirects = c.maxRedirects;
        auto outcome = fetch(std::move(request));
        if (c.followed) {
            EXPECT_EQ(outcome.response.text(), "end") << c.maxRedirects;
            EXPECT_EQ(outcome.response.redirectCount, 3) << c.maxRedirects;
        } else {
            EXPECT_EQ(outcome.response.error.code, HttpErrorCode::TooManyRedirects) << c.maxRedirects;
            // The refusal must come before the last page is fetched into the response; an error
            // code beside the final body would not do.
            EXPECT_NE(outcome.response.text(), "end") << c.maxRedirects;
        }
    }
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefused)
{
    // The file really exists and can be read, so a client that followed the redirect would have
    // its text to return, and the check on the text would notice it.
    std::ofstream(m_folder / "secret.txt") << "local secret";
    m_peer.route("GET", "/evil", HttpPeerReply::redirect("file://" + (m_folder / "secret.txt").string()));
    auto outcome = fetch(HttpRequest::get(m_peer.url("/evil")));
    EXPECT_EQ(outcome.response.error.code, HttpErrorCode::BadRequest);
    EXPECT_EQ(outcome.response.text().find("local secret"), std::string::npos);

    // The scheme is refused in the first address as well, not only in one that a redirect leads
    // to.
    auto direct = fetch(HttpRequest::get("file://" + (m_folder / "secret.txt").string()));
    EXPECT_EQ(direct.response.error.code, HttpErrorCode::BadRequest);
    EXPECT_TRUE(direct.response.body.empty());
}

// Calls nextRedirectRequest directly with a request, a status and a target, so that hosts, ports
// and schemes can be combined freely without a server for each.
TEST(HttpRedirectRules, WhatTheNextRequestMayCarry)
{
    struct Case {
        const char* name;
        const char* from;
        const char* method;
        bool withBody;
        long status;
        const char* to;
        HttpErrorCode error;   // None: followed
        const char* method2;   // the next request's method
        // This column, the method before it and the credentials after it mean something only for
        // rows whose error is None; refused rows leave the loop before they are read.
        bool bodyKept;
        bool credentialsKept;
    };
    using E = HttpErrorCode;
    // The rows keep to these rules. https never steps down to http. Scheme, host and port must all
    // match for credentials to stay, with the host's case ignored. A 307 or 308 repeats method and
    // body, so one that carries a body to another origin is refused. A 302 or 303 turns the POST
    // or PUT into a GET without its body, which may then go elsewhere.
    const Case cases[] = {
        {"https to http", "https://a.example/x", "GET", false, 302, "http://a.example/x", E::RedirectRefused, "", false, false},
        {"https to https elsewhere", "https://a.example/x", "GET", false, 302, "https://b.example/y", E::None, "GET", false, false},
        {"http to https same host", "http://a.example/x", "GET", false, 301, "https://a.example/x", E::None, "GET", false, false},
        {"same origin 307 keeps all", "http://a.example/x", "POST", true, 307, "http://a.example/y", E::None, "POST", true, true},
        {"same origin 308 keeps all", "https://a.example:8443/x", "PUT", true, 308, "https://A.EXAMPLE:8443/z", E::None, "PUT", true, true},
        {"other host 307 with body", "http://a.example/x", "POST", true, 307, "http://b.example/x", E::RedirectRefused, "", false, false},
        {"other port 308 with body", "http://a.example/x", "POST", true, 308, "http://a.example:81/x", E::RedirectRefused, "", false, false},
        {"other host 302 drops body", "http://a.example/x", "POST", true, 302, "http://b.example/x", E::None, "GET", false, false},
        {"other host 303 drops body", "http://a.example/x", "PUT", true, 303, "http://b.example/x", E::None, "GET", false, false},
        {"same host 303 drops body", "http://a.example/x", "POST", true, 303, "http://a.example/r", E::None, "GET", false, true},
        {"other host 307 GET", "http://a.example/x", "GET", false, 307, "http://b.example/x", E::None, "GET", false, false},
        {"not http", "http://a.example/x", "GET", false, 302, "file:///etc/passwd", E::BadRequest, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = c.from;
        request.method = c.method;
        // Four headers that carry credentials and one that does not. The harmless one stands last,
        // so it is the last header of the next request whether the others are kept or dropped.
        request.headers = {{"Authorization", "Bearer t"}, {"Cookie", "sid=1"}, {"X-Api-Key", "k"},
                           {"X-Session-Token", "s"}, {"X-Trace", "keep me"}};
        if (c.withBody) {
            request.body.kind = HttpBody::Kind::Bytes;
            request.body.bytes = "user=bob&password=hunter2";
            request.body.contentType = "application/x-www-form-urlencoded";
        }
        // The answer holds either the next request or the error that stops the chain, which is why
        // each branch below first asks which of the two it has.
        auto next = nextRedirectRequest(request, c.status, c.to);
        if (c.error != E::None) {
            ASSERT_TRUE(std::holds_alternative<HttpError>(next));
            EXPECT_EQ(std::get<HttpError>(next).code, c.error) << std::get<HttpError>(next).message;
            continue;
        }
        // The text after << is evaluated only when the assertion fails, that is, when an error is
        // held; std::get would throw if a request were held instead.
        ASSERT_TRUE(std::holds_alternative<HttpRequest>(next)) << std::get<HttpError>(next).message;
        const HttpRequest& r = std::get<HttpRequest>(next);
        EXPECT_EQ(r.url, c.to);
        EXPECT_EQ(r.method, c.method2);
        EXPECT_EQ(r.body.kind != HttpBody::Kind::None, c.bodyKept);
        // Five when all are kept, one when the four credentials are gone and X-Trace alone is
        // left.
        const size_t expectedHeaders = c.credentialsKept ? 5u : 1u;
        EXPECT_EQ(r.headers.size(), expectedHeaders);
        EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>("X-Trace", "keep me")));
    }
}

TEST_F(HttpClientTest, ARedirectToAnotherHostCarriesNoCredentialAndNoBody)
{
    HttpPeer other;
    other.route("GET", "/landing", HttpPeerReply::text("landed"));
    // The other host would take the POST if it came, so the refusal checked below is the client's
    // decision and not a missing route.
    other.route("POST", "/landing", HttpPeerReply::text("posted"));
    m_peer.route("GET", "/away", HttpPeerReply::redirect(other.url("/landing"), 302));
    m_peer.route("POST", "/away307", HttpPeerReply::redirect(other.url("/landing"), 307));
    m_peer.route("POST", "/here307", HttpPeerReply::redirect("/kept", 307));
    m_peer.route("POST", "/kept", [](const HttpPeerRequest& r) { return HttpPeerReply::text(r.param("password")); });

    auto get = HttpRequest::get(m_peer.url("/away"));
    get.headers = {{"Authorization", "Bearer secret"}, {"X-Api-Key", "k1"}, {"X-Trace", "t"}};
    auto away = fetch(std::move(get));
    EXPECT_EQ(away.response.text(), "landed");
    EXPECT_EQ(away.response.redirectCount, 1);
    ASSERT_EQ(other.requests().size(), 1u);
    // Looks at what the other host actually received, since the response alone cannot show which
    // headers went with the request.
    const HttpPeerRequest arrived = other.requests()[0];
    EXPECT_EQ(arrived.header("Authorization"), "");
    EXPECT_EQ(arrived.header("X-Api-Key"), "");
    EXPECT_EQ(arrived.header("X-Trace"), "t");

    auto post = HttpRequest::postForm(m_peer.url("/away307"), {{"password", "hunter2"}});
    auto refused = fetch(std::move(post));
    EXPECT_EQ(refused.response.error.code, HttpErrorCode::RedirectRefused);
    EXPECT_EQ(other.requests().size(), 1u) << "the form never reaches the other host";

    // The peer's /kept route answers with the password it parsed, so the reply proves that the
    // form was sent a second time, whole.
    auto same = fetch(HttpRequest::postForm(m_peer.url("/here307"), {{"password", "hunter2"}}));
    EXPECT_FALSE(same.response.error) << same.response.error.message;
    EXPECT_EQ(same.response.text(), "hunter2") << "on the same host a 307 repeats the form";
}

// A service whose reply grew past the limit fails at every poll: the log
// has one line for it, and one for another address past it.
TEST_F(HttpClientTest, AReplyPastTheBodyLimitIsLoggedOnceForEachAddress)
{
    m_peer.route("GET", "/grown", HttpPeerReply::text(std::string(5000, 'x')));
    m_peer.route("GET", "/other", HttpPeerReply::text(std::string(5000, 'y')));
    test_support::LogCapture log;
    // The last /grown comes after /other on purpose: a log that remembered only the latest address
    // would write a second line for it.
    for (const char* path : {"/grown", "/grown", "/grown", "/other", "/grown"}) {
        auto request = HttpRequest::get(m_peer.url(path));
        request.maxBodyBytes = 4096;
        ASSERT_EQ(fetch(std::move(request)).response.error.code, HttpErrorCode::TooLarge);
    }
    EXPECT_EQ(log.count("/grown is refused: its body passes 4096 bytes"), 1u) << log.text();
    EXPECT_EQ(log.count("/other is refused: its body passes 4096 bytes"), 1u) << log.text();
}

TEST_F(HttpClientTest, AReplyPastTheBodyLimitFailsClearly)
{
    const std::string big(5000, 'x');
    m_peer.route("GET", "/sized", HttpPeerReply::text(big));
    HttpPeerReply chunked = HttpPeerReply::text(big);
    // This reply has no Content-Length, so its size is known only by counting the bytes as they
    // arrive. The sized one announces its 5000 bytes beforehand. Both ways must end in the same
    // error.
    chunked.chunkSize = 1000;
    chunked.sized = false;
    m_peer.route("GET", "/chunked", chunked);

    EXPECT_EQ(HttpRequest().maxBodyBytes, 64 * 1024 * 1024) << "generous by default";
    for (const char* path : {"/sized", "/chunked"}) {
        SCOPED_TRACE(path);
        auto request = HttpRequest::get(m_peer.url(path));
        request.maxBodyBytes = 4096;
        auto outcome = fetch(std::move(request));
        EXPECT_EQ(outcome.response.error.code, HttpErrorCode::TooLarge);
        EXPECT_NE(outcome.response.error.message.find("4096"), std::string::npos);

        auto download = HttpRequest::get(m_peer.url(path));
        download.maxBodyBytes = 4096;
        // Saving to a file falls under the same limit, and a part of the body that was already
        // written must not stay on disk.
        download.downloadFile = m_folder / "big.bin";
        auto saved = fetch(std::move(download));
        EXPECT_EQ(saved.response.error.code, HttpErrorCode::TooLarge);
        EXPECT_FALSE(std::filesystem::exists(m_folder / "big.bin"));

        auto exact = HttpRequest::get(m_peer.url(path));
        // The limit is inclusive: a body of 5000 bytes passes a limit of 5000.
        exact.maxBodyBytes = 5000;
        EXPECT_EQ(fetch(std::move(exact)).response.text(), big);
    }
}

TEST_F(HttpClientTest, MalformedHeadersAreRefusedBeforeAnythingIsSent)
{
    auto request = HttpRequest::get(m_peer.url("/x"));
    // The line break inside the value would end this header and start another one on the wire. The
    // request is refused whole, and the peer's empty log shows that nothing was sent.
    request.headers.emplace_back("X-Evil", "a\r\nX-Injected: 1");
    auto outcome = fetch(std::move(request));
    EXPECT_EQ(outcome.response.error.code, HttpErrorCode::BadRequest);
    EXPECT_TRUE(m_peer.requests().empty());
}

TEST_F(HttpClientTest, SilenceLongerThanTheTimeOutFailsButASlowSteadyBodyDoesNot)
{
    // The silent reply is held for as long as the peer lives: however slow the
    // machine, nothing moves before the time-out.
    m_peer.route("GET", "/silent", HttpPeerReply::text("late"));
    m_peer.hold("GET", "/silent");
    auto request = HttpRequest::get(m_peer.url("/silent"));
    request.timeout = 300ms;
    auto outcome = fetch(std::move(request));
    EXPECT_EQ(outcome.response.error.code, HttpErrorCode::Timeout);
    // No status line arrived before the time-out, so the status stays 0.
    EXPECT_EQ(outcome.response.status, 0);

    // Every gap is a twentieth of the time-out, so a loaded machine does not
    // stretch one past it, while the pieces together take longer than it: a
    // time-out counted over the whole transfer would fail here.
    HttpPeerReply trickle = HttpPeerReply::text(std::string(24, 'x'));
    trickle.chunkSize = 1;
    trickle.chunkDelay = 50ms;  // 23 gaps: at least 1.15 s in all
    m_peer.route("GET", "/trickle", trickle);
    auto steady = HttpRequest::get(m_peer.url("/trickle"));
    const auto idle = 1000ms;
    steady.timeout = idle;
    const auto started = std::chrono::steady_clock::now();
    auto slow = fetch(std::move(steady));
    EXPECT_FALSE(slow.response.error) << slow.response.error.message;
    EXPECT_EQ(slow.response.text(), std::string(24, 'x'));
    // Confirms what the case rests on: the transfer did outlast the time-out. Had it finished
    // sooner, its success would say nothing about how the time is counted.
    EXPECT_GT(std::chrono::steady_clock::now() - started, idle);
}

// A host that takes no connection (a listener whose queue is full: the
// kernel drops every further handshake, as a host that is away does) fails
// within the connect deadline, however long the request's own time-out: a
// request waits for an answer, not for a host that never takes it.
TEST_F(HttpClientTest, AHostThatTakesNoConnectionFailsWithinTheConnectDeadline)
{
    const peers::ClosedPorts closed;
    auto request = HttpRequest::get(closed.neverConnecting());
    // Makes the two deadlines easy to tell apart. If the usual time-out ever came near the connect
    // deadline, the case could pass for the wrong reason.
    ASSERT_GT(request.timeout, 4 * HttpRequest::kConnectTimeout) << "the request's time-out is the usual one";
    const auto started = std::chrono::steady_clock::now();
    // The wait ends at three times the connect deadline, while the request's own time-out is over
    // four times it. A client that used only the latter would not have completed by then, and
    // fetch would report it.
    auto outcome = fetch(std::move(request), false, 3 * HttpRequest::kConnectTimeout);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.response.error.code, HttpErrorCode::Timeout) << outcome.response.error.message;
    EXPECT_FALSE(outcome.response.requestSent);
    EXPECT_GE(took, HttpRequest::kConnectTimeout - 500ms) << "the connection was given up before its deadline";
}

TEST_F(HttpClientTest, RefusedConnectionIsReported)
{
    // A socket bound but never listening refuses connections, and holding it
    // keeps any other test from taking the port meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    // The port stays zero from the initialisation above, so bind lets the kernel choose a free
    // one, and getsockname then reads back which it was.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int closedPort = ntohs(address.sin_port);
    auto outcome = fetch(HttpRequest::get("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    ::close(fd);
    EXPECT_EQ(outcome.response.error.code, HttpErrorCode::CannotConnect);
}

// Whether a failed request may have reached the server: a caller whose
// request moves money tells "not done" from "not known" by it.
TEST_F(HttpClientTest, AResponseSaysWhetherTheRequestWentOut)
{
    const peers::ClosedPorts closed;
    // With Drops::Every no matching request is ever answered, so the row gets a lost connection
    // whatever else was sent before it.
    peers::DroppingHttpServer dropping(peers::DroppingHttpServer::startingWith("POST "),
                                       peers::DroppingHttpServer::Drops::Every);
    m_peer.route("POST", "/silent", HttpPeerReply::text("late"));
    m_peer.hold("POST", "/silent");
    m_peer.route("POST", "/answered", HttpPeerReply::text("done"));
    // Only the rows that wait out the time-out have a short one: a loaded
    // machine may take seconds to find that a host is unknown.
    struct Row {
        const char* why;
        std::string url;
        HttpErrorCode error;
        bool sent;
    };
    // The rows fall in two groups: those whose request reached a server, answered or not, and
    // those that failed before a connection existed. Timeout stands in both, so the error code
    // alone cannot tell them apart. Names under .invalid are reserved and do not resolve.
    const Row rows[] = {
        {"answered", m_peer.url("/answered"), HttpErrorCode::None, true},
        {"no answer within the time-out", m_peer.url("/silent"), HttpErrorCode::Timeout, true},
        {"the connection lost once the request was read", dropping.url("/"), HttpErrorCode::Network, true},
        {"connection refused", closed.refusing(), HttpErrorCode::CannotConnect, false},
        {"an unknown host", "http://velmora-pay-centre.invalid/", HttpErrorCode::CannotResolve, false},
        {"no connection made within the time-out", closed.neverConnecting(), HttpErrorCode::Timeout, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto request = HttpRequest::postForm(row.url, {{"money", "50"}});
        request.timeout = row.error == HttpErrorCode::Timeout ? 1s : 30s;
        // The wait of 40 s is longer than either time-out above, so the client's own verdict comes
        // before fetch gives up.
        auto outcome = fetch(std::move(request), false, 40s);
        EXPECT_EQ(outcome.response.error.code, row.error) << outcome.response.error.message;
        EXPECT_EQ(outcome.response.requestSent, row.sent);
    }
}

TEST_F(HttpClientTest, UntrustedCertificateFailsVerification)
{
    // The certificate is signed by nobody the client knows, and its files are kept in the case's
    // folder. The handshake must fail before any reply is read, so the body stays empty.
    HttpPeer tlsPeer(peers::HttpPeerTls::selfSigned(m_folder.string()));
    tlsPeer.route("GET", "/", HttpPeerReply::text("should not be read"));
    auto outcome = fetch(HttpRequest::get(tlsPeer.url("/")));
    EXPECT_EQ(outcome.response.error.code, HttpErrorCode::Tls) << outcome.response.error.message;
    EXPECT_TRUE(outcome.response.body.empty());
}

TEST_F(HttpClientTest, CancelWhileWaitingEndsOnceWithCancelled)
{
    HttpPeerReply slow = HttpPeerReply::text("late");
    // Longer than the 3 s that the case later waits for the completion: a cancel that merely let
    // the transfer run out would come too late.
    slow.delay = 5s;
    m_peer.route("GET", "/slow", slow);

    int completions = 0;
    HttpResponse seen;
    auto task = m_client.send(HttpRequest::get(m_peer.url("/slow")), platform::sessionFree([&](HttpResponse& r) {
        ++completions;
        seen = r;
    }));
    // Waits until the peer has the request, so the cancel meets a transfer that is waiting for its
    // answer, not one that has yet to start.
    ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    task->cancel();
    // The second call is deliberate: cancelling again must not bring a second completion. The
    // drain below would run one if it had been posted.
    task->cancel();
    EXPECT_TRUE(task->isCancelled());
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return completions > 0; }, 3s));
    MainLoop::main().drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(seen.error.code, HttpErrorCode::Cancelled);
}

TEST_F(HttpClientTest, CancelAfterTheTransferButBeforeDeliveryStillReportsCancelled)
{
    m_peer.route("GET", "/file", HttpPeerReply::text("content"));
    // A delivery that holds the work until the test runs it.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::function<void()>> held;
    // Stands in for the main loop or a queue. It is called when the transfer is over and keeps the
    // completion's work, which opens the gap between the end of the transfer and its delivery.
    HttpDelivery holding = [&](std::function<void()> work) {
        std::lock_guard guard(lock);
        held.push_back(std::move(work));
        arrived.notify_all();
    };
    auto request = HttpRequest::get(m_peer.url("/file"));
    request.downloadFile = m_folder / "file.part";
    HttpResponse seen;
    int completions = 0;
    auto task = m_client.send(std::move(request), platform::sessionFree([&](HttpResponse& r) {
        ++completions;
        seen = r;
    }), holding);
    {
        std::unique_lock guard(lock);
        // From here the transfer has ended and only the delivery is outstanding, so the finished
        // file is already on disk.
        ASSERT_TRUE(arrived.wait_for(guard, 5s, [&] { return !held.empty(); }));
    }
    EXPECT_TRUE(std::filesystem::exists(m_folder / "file.part"));
    task->cancel();
    std::vector<std::function<void()>> work;
    {
        std::lock_guard guard(lock);
        // The work is taken out under the lock but run outside it: a delivery made from within the
        // work would lock the same mutex again on this thread.
        work.swap(held);
    }
    for (auto& w : work)
        w();
    EXPECT_EQ(completions, 1);
    // The transfer itself had succeeded. A caller that cancelled must still hear Cancelled, and
    // the finished download is removed with it.
    EXPECT_EQ(seen.error.code, HttpErrorCode::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "file.part"));
    task->cancel();  // after the completion: nothing happens
}

TEST_F(HttpClientTest, ProgressCountsUpToTheBodyAndNeverFollowsTheCompletion)
{
    // Filled with the alphabet in turn, so a lost or swapped piece changes the text. A piece of
    // 8192 bytes is 315 alphabets and 2 letters, so the pieces start with a, c, e and so on.
    std::string body(64 * 1024, 'a');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    for (bool sized : {true, false}) {
        SCOPED_TRACE(sized ? "with Content-Length" : "chunked, no Content-Length");
        HttpPeerReply reply = HttpPeerReply::text(body, "audio/mpeg");
        // Eight pieces with a pause between them, which gives the client time to report more than
        // once before the end.
        reply.chunkSize = 8 * 1024;
        reply.chunkDelay = 20ms;
        reply.sized = sized;
        m_peer.route("GET", "/song.mp3", reply);

        auto outcome = fetch(HttpRequest::get(m_peer.url("/song.mp3")), true);
        ASSERT_FALSE(outcome.response.error);
        EXPECT_EQ(outcome.response.text(), body);
        // Without a Content-Length the size is -1, not 0, so that an unknown length is not taken
        // for an empty body. The progress reports follow the same rule.
        EXPECT_EQ(outcome.response.contentLength(), sized ? static_cast<int64_t>(body.size()) : -1);
        ASSERT_FALSE(outcome.progress.empty());
        EXPECT_EQ(outcome.progressAfterCompletion, 0);
        for (size_t i = 1; i < outcome.progress.size(); ++i)
            EXPECT_LE(outcome.progress[i - 1].received, outcome.progress[i].received);
        // The last report must reach the full 65536 bytes; otherwise a progress bar fed by it
        // would stop short of its end.
        EXPECT_EQ(outcome.progress.back().received, static_cast<int64_t>(body.size()));
        EXPECT_EQ(outcome.progress.back().expectedToReceive, sized ? static_cast<int64_t>(body.size()) : -1);
    }
}

TEST_F(HttpClientTest, UploadProgressReportsTheBytesSent)
{
    m_peer.route("POST", "/up", HttpPeerReply::text("ok"));
    // The same figure, 262144 bytes, is expected in the last report, in the announced total and in
    // the body the peer received.
    std::string payload(256 * 1024, 'z');
    auto outcome = fetch(HttpRequest::post(m_peer.url("/up"), payload, "application/octet-stream"), true);
    ASSERT_FALSE(outcome.response.error);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back().sent, static_cast<int64_t>(payload.size()));
    EXPECT_EQ(outcome.progress.back().expectedToSend, static_cast<int64_t>(payload.size()));
    EXPECT_EQ(m_peer.requests().at(0).body.size(), payload.size());
}

TEST_F(HttpClientTest, DownloadFileHoldsTheBodyAndIsRemovedOnFailure)
{
    m_peer.route("GET", "/a.mp3", HttpPeerReply::text("ID3 music", "audio/mpeg"));
    auto request = HttpRequest::get(m_peer.url("/a.mp3"));
    request.downloadFile = m_folder / "a.tmp";
    auto outcome = fetch(std::move(request));
    ASSERT_FALSE(outcome.response.error);
    // A body goes either to memory or to the file, not to both.
    EXPECT_TRUE(outcome.response.body.empty());
    EXPECT_EQ(outcome.response.file, m_folder / "a.tmp");
    EXPECT_EQ(fileText(m_folder / "a.tmp"), "ID3 music");

    HttpPeerReply cut = HttpPeerReply::text(std::string(4000, 'q'), "audio/mpeg");
    cut.chunkSize = 1000;
    // The first 1000 bytes go out at once, and then 2 s of silence meet a time-out of 300 ms. The
    // transfer therefore fails in the middle of the body, with a partly written download to clear
    // away.
    cut.chunkDelay = 2s;
    m_peer.route("GET", "/cut.mp3", cut);
    auto failing = HttpRequest::get(m_peer.url("/cut.mp3"));
    failing.downloadFile = m_folder / "cut.tmp";
    failing.timeout = 300ms;
    auto failed = fetch(std::move(failing));
    EXPECT_EQ(failed.response.error.code, HttpErrorCode::Timeout);
    // The response names no file after a failure, so a caller cannot go on with a path that holds
    // nothing.
    EXPECT_TRUE(failed.response.file.empty());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "cut.tmp"));

    auto unwritable = HttpRequest::get(m_peer.url("/a.mp3"));
    // The folder is never made, so the file cannot be opened. That is a local failure, and Io
    // tells it apart from trouble on the network.
    unwritable.downloadFile = m_folder / "no-such-folder" / "a.tmp";
    auto io = fetch(std::move(unwritable));
    EXPECT_EQ(io.response.error.code, HttpErrorCode::Io);
}

// The file may take 1,000 bytes (a full disk, a quota); the body's 3,000 sit
// in the file's buffer until it is closed, where the write fails.
TEST_F(HttpClientTest, DISABLED_ADownloadWhoseLastBytesCannotBeWrittenFails)
{
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    // The hard limit is lowered too, and an ordinary process cannot raise that again.
    const rlimit small{1000, 1000};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    m_peer.route("GET", "/song.mp3", HttpPeerReply::text(std::string(3000, 'm'), "audio/mpeg"));
    auto request = HttpRequest::get(m_peer.url("/song.mp3"));
    request.downloadFile = m_folder / "song.tmp";
    auto outcome = fetch(std::move(request));
    EXPECT_EQ(outcome.response.error.code, HttpErrorCode::Io) << outcome.response.error.message;
    EXPECT_TRUE(outcome.response.file.empty());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "song.tmp")) << "a cut file is left as if whole";
}

// Needs no fixture of its own: the child builds one for the case it runs, and an exit status of 0
// means that case passed.
TEST(HttpClientDownload, AFileThatCannotTakeItsLastBytesIsAFailureNotACutFile)
{
    // In a child: the file size limit is the whole process's.
    EXPECT_EQ(test_support::runCaseInChild("HttpClientTest.DISABLED_ADownloadWhoseLastBytesCannotBeWrittenFails"), 0);
}

TEST_F(HttpClientTest, CookiesSetByOneAnswerGoWithTheNextRequest)
{
    m_peer.route("GET", "/login", [](const HttpPeerRequest&) {
        HttpPeerReply reply = HttpPeerReply::text("in");
        // Path=/ makes the cookie apply to /me as well. It is an instruction to the client, so the
        // next request carries only the name and value.
        reply.headers.emplace_back("Set-Cookie", "session=abc123; Path=/");
        return reply;
    });
    m_peer.route("GET", "/me", HttpPeerReply::text("me"));
    // Sent one after the other, because the cookie exists only once the first answer was taken in.
    fetch(HttpRequest::get(m_peer.url("/login")));
    fetch(HttpRequest::get(m_peer.url("/me")));
    auto log = m_peer.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("Cookie"), "");
    EXPECT_EQ(log[1].header("Cookie"), "session=abc123");
}

TEST_F(HttpClientTest, CompletionCanBeDeliveredOnAnOperationQueue)
{
    m_peer.route("GET", "/q", HttpPeerReply::text("queued"));
    OperationQueue queue("http-test", OperationQueue::kSerial);
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool onMain = true;
    std::string body;
    std::thread::id thread;
    // The returned task is not kept. Letting go of it does not cancel the request, for the
    // completion is still expected below.
    m_client.send(
        HttpRequest::get(m_peer.url("/q")),
        platform::sessionFree([&](HttpResponse& r) {
            // The lock is held through the notify, so the waiting case cannot go on, and end the
            // life of these locals, while the completion is still using them.
            std::lock_guard guard(lock);
            onMain = isMainThread();
            body = std::string(r.text());
            thread = std::this_thread::get_id();
            finished = true;
            done.notify_all();
        }),
        HttpClient::onQueue(queue));
    std::unique_lock guard(lock);
    // This thread blocks here without turning the main loop. A completion posted there by mistake
    // would not run, and the wait would fail after 5 s.
    ASSERT_TRUE(done.wait_for(guard, 5s, [&] { return finished; }));
    EXPECT_FALSE(onMain);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(body, "queued");
}

TEST_F(HttpClientTest, ManyConcurrentRequestsEachCompleteOnce)
{
    // The peer sends the number back, so each answer can be matched to its request: request 7 must
    // find "7" in slot 7, in whatever order the replies come.
    m_peer.route("GET", "/n", [](const HttpPeerRequest& r) { return HttpPeerReply::text(r.param("i")); });
    constexpr int kCount = 24;
    std::vector<std::string> answers(kCount);
    int completions = 0;
    for (int i = 0; i < kCount; ++i) {
        m_client.send(HttpRequest::get(m_peer.url("/n"), { { "i", std::to_string(i) } }),
                      platform::sessionFree([&, i](HttpResponse& r) {
                          // Needs no lock: the completions run on the main loop, which this same
                          // thread turns below.
                          answers[static_cast<size_t>(i)] = std::string(r.text());
                          ++completions;
                      }));
    }
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return completions == kCount; }, 10s));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(answers[static_cast<size_t>(i)], std::to_string(i));
}

TEST_F(HttpClientTest, DestroyingTheClientDropsTransfersWithoutCompletions)
{
    HttpPeerReply slow = HttpPeerReply::text("late");
    slow.delay = 5s;
    m_peer.route("GET", "/slow", slow);
    int completions = 0;
    {
        // Lives in a block of its own, so its destructor runs while the peer, already holding the
        // request, is still waiting to answer.
        HttpClient shortLived;
        shortLived.send(HttpRequest::get(m_peer.url("/slow")),
                        platform::sessionFree([&](HttpResponse&) { ++completions; }));
        ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    }
    // Runs whatever the destructor may have left posted, before the counter is read and goes out
    // of scope.
    MainLoop::main().drain();
    EXPECT_EQ(completions, 0);
}

} // namespace

namespace {

// What a start-up waits for: a request stays counted until its completion
// ran, and a request that completion starts is counted before it lets go, so
// the count never touches its base in between a chain of replies.
TEST_F(HttpClientTest, RequestsInFlightCoverAChainOfRepliesUntilTheLastCompletionRan)
{
    m_peer.route("GET", "/first", HttpPeerReply::text("1", "text/plain"));
    m_peer.route("GET", "/second", HttpPeerReply::text("2", "text/plain"));
    // The count is the whole program's, so the case measures against its value at the start
    // instead of assuming zero.
    const int64_t base = platform::httpRequestsInFlight();
    std::vector<int64_t> seenInCompletions;
    bool secondRan = false;
    m_client.send(HttpRequest::get(m_peer.url("/first")), platform::sessionFree([&](HttpResponse&) {
        seenInCompletions.push_back(platform::httpRequestsInFlight() - base);
        // Sent from inside the first completion, while the first request is still counted. The
        // count is 2 for a moment and falls to 1 when that completion returns, without passing
        // through the base.
        m_client.send(HttpRequest::get(m_peer.url("/second")), platform::sessionFree([&](HttpResponse&) {
            seenInCompletions.push_back(platform::httpRequestsInFlight() - base);
            secondRan = true;
        }));
    }));
    // The request counts from the moment send returns, before the main loop has turned at all.
    EXPECT_EQ(platform::httpRequestsInFlight() - base, 1);
    std::vector<int64_t> whileRunning;
    auto& loop = MainLoop::main();
    ASSERT_TRUE(loop.runUntil([&] {
        // Takes a sample each time the loop asks whether it is done, so a dip to the base in
        // mid-chain would either be recorded or end the wait before the second completion ran.
        whileRunning.push_back(platform::httpRequestsInFlight() - base);
        return platform::httpRequestsInFlight() == base;
    }, 10s));
    EXPECT_TRUE(secondRan);
    // Inside each completion its own request still counts.
    EXPECT_EQ(seenInCompletions, (std::vector<int64_t>{1, 1}));
    // The last sample belongs to the check that ended the wait, where the count may rightly be
    // back at its base. The list has at least that one entry, since the condition was asked at
    // least once.
    whileRunning.pop_back();
    for (int64_t n : whileRunning)
        EXPECT_GE(n, 1) << "the count reached its base before the chain ended";
}

// The completion's maker says whose a request is, after every thread hop: a
// request whose completion and progress were bound in a session that ended
// before the answer reaches neither (counted here, on the main loop and on a
// queue); one made session-free (public data) still answers; either way the
// completion is let go of; and the completion runs as its session's work, so
// what it hands on is dropped in turn once that session ends.
TEST_F(HttpClientTest, AnAnswerOfAnEndedSessionReachesNoCallbackUnlessMadeSessionFree)
{
    // A body of some size, so that there is progress to report and a report to a session that has
    // ended could be noticed.
    m_peer.route("GET", "/late", HttpPeerReply::text(std::string(64 * 1024, 'x')));
    OperationQueue queue("late answers");
    struct Row {
        const char* why;
        bool sessionFree;
        bool onQueue;
        bool expectCalled;
    };
    const Row rows[] = {
        {"a session's request, main loop", false, false, false},
        {"a session's request, a queue", false, true, false},
        {"a session-free request, main loop", true, false, true},
        {"a session-free request, a queue", true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Holding the reply fixes the order: the request is out, the session ends, and only then
        // does the answer come.
        m_peer.hold("GET", "/late");
        // Atomic, because in the rows with a queue the callbacks run on another thread than the
        // one that reads the counts.
        std::atomic<int> completions{0}, reports{0};
        auto completed = [&](HttpResponse&) { ++completions; };
        auto reported = [&](const HttpProgress&) { ++reports; };
        // The callbacks are wrapped anew in every row, since each row ends a session and the next
        // must bind to the one then current. The two wrappers give different types, so both arms
        // are converted to the client's own type for the conditional to compile.
        auto task = m_client.send(
            HttpRequest::get(m_peer.url("/late")),
            row.sessionFree ? HttpClient::Completion(platform::sessionFree(completed))
                            : HttpClient::Completion(UserSession::bound(completed)),
            row.onQueue ? HttpClient::onQueue(queue) : HttpClient::onMainLoop(),
            row.sessionFree ? HttpClient::Progress(platform::sessionFree(reported))
                            : HttpClient::Progress(UserSession::bound(reported)));
        ASSERT_TRUE(m_peer.waitForRequests(1, 10s));
        UserSession::end();
        m_peer.release("GET", "/late");
        // Counted out once the completion was let go of, run or not.
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return httpRequestsInFlight() == 0; }, 10s));
        // The count can be back at zero while the queue is still leaving its operation. Waiting
        // for it, and then draining the main loop, makes the counts below final.
        queue.waitUntilAllOperationsAreFinished();
        MainLoop::main().drain();
        EXPECT_EQ(completions.load(), row.expectCalled ? 1 : 0);
        // For the session-free rows only the completion is checked; how many reports come before
        // it is not fixed.
        if (!row.expectCalled) {
            EXPECT_EQ(reports.load(), 0);
        }
        // Empties the peer's log, so that the next row's wait for one request is met by its own
        // and not by this row's.
        m_peer.clearRequests();
    }

    // Running, the completion is its session's work.
    m_peer.route("GET", "/now", HttpPeerReply::text("now"));
    // Taken before the send, because the completion ends this session and the current one is then
    // no longer the one that sent.
    const auto sentIn = UserSession::current();
    UserSession::Generation ranAs = 0;
    bool handedOnRan = false;
    std::function<void()> handedOn;
    auto outcome = std::make_shared<int>(0);
    m_client.send(HttpRequest::get(m_peer.url("/now")), platform::UserSession::bound([&, outcome](HttpResponse&) {
        ++*outcome;
        UserSession::end(); // a log-out inside the answer, before it hands on
        // Asks for the session this work belongs to, which must still be the sender's although
        // that session ended on the line before.
        ranAs = UserSession::ofThisWork();
        // Bound inside the completion, this takes the session of the work and not the one that
        // followed the log-out. It is therefore a real function that does nothing when it is
        // called below.
        handedOn = UserSession::bound([&] { handedOnRan = true; });
    }));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return *outcome > 0; }, 10s));
    EXPECT_EQ(ranAs, sentIn);
    ASSERT_TRUE(handedOn);
    handedOn();
    EXPECT_FALSE(handedOnRan);
}

} // namespace
