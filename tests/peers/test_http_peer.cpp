// The HTTP services peer driven by cpp-httplib's own client: a route table with
// method fallback, GB18030 bodies checked against known bytes, and each
// injectable failure as a client sees it, and replies held until released.
#include "peers/HttpPeer.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace peers {
namespace {

HttpPeerRouteTable serviceTable()
{
    HttpPeerRouteTable table;
    table.push_back({"GET", "/plain", HttpPeerReply::text("plain get"), {}});
    table.push_back({"", "/any", HttpPeerReply::text("any method"), {}});
    table.push_back({"POST", "/any", HttpPeerReply::text("posted", "application/json", 201), {}});
    HttpPeerReply gb = HttpPeerReply::text("中文isp_nu=5", "text/plain; charset=gb18030");
    gb.gb18030 = true;
    table.push_back({"GET", "/gb", gb, {}});
    table.push_back({"GET", "/echo", {}, [](const HttpPeerRequest& request) {
                         return HttpPeerReply::text("id=" + request.param("id"));
                     }});
    return table;
}

TEST(HttpServicesPeer, ServesARouteTable)
{
    HttpPeer peer;
    peer.serve(serviceTable());
    httplib::Client client("127.0.0.1", peer.port());

    auto plain = client.Get("/plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "plain get");
    // A method-less row answers what has no row of its own; the POST row wins for POST.
    auto anyGet = client.Get("/any");
    ASSERT_TRUE(anyGet);
    EXPECT_EQ(anyGet->body, "any method");
    auto anyPost = client.Post("/any", "a=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(anyPost);
    EXPECT_EQ(anyPost->status, 201);
    EXPECT_EQ(anyPost->body, "posted");
    auto echo = client.Get("/echo?id=7");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->body, "id=7");
    auto missing = client.Get("/missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // 中 is D6 D0 and 文 is CE C4 in GB18030 (GB2312 row 54 and 46).
    auto gb = client.Get("/gb");
    ASSERT_TRUE(gb);
    EXPECT_EQ(gb->body, "\xd6\xd0\xce\xc4isp_nu=5");

    auto log = peer.requests();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2].method, "POST");
    EXPECT_EQ(log[2].param("a"), "1");
    EXPECT_EQ(log[3].query, "id=7");
    peer.clearRequests();
    EXPECT_TRUE(peer.requests().empty());
}

TEST(HttpServicesPeer, InjectedFailures)
{
    HttpPeer peer;
    peer.serve(serviceTable());
    httplib::Client client("127.0.0.1", peer.port());
    client.set_read_timeout(std::chrono::milliseconds(300));

    peer.fail("GET", "/plain", HttpPeerFailure::ServerError);
    auto error = client.Get("/plain");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 500);

    // A method-less failure covers GET once the GET one is taken back.
    peer.fail("GET", "/plain", HttpPeerFailure::None);
    peer.fail("", "/plain", HttpPeerFailure::MalformedBody);
    auto malformed = client.Get("/plain");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 200);
    EXPECT_EQ(malformed->body.substr(0, 4), "plai");
    EXPECT_NE(malformed->body.find('\xff'), std::string::npos);

    peer.fail("", "/plain", HttpPeerFailure::None);
    peer.fail("GET", "/plain", HttpPeerFailure::Refused);
    auto redirected = client.Get("/plain");
    ASSERT_TRUE(redirected);
    ASSERT_EQ(redirected->status, 307);
    const auto location = redirected->get_header_value("Location");
    auto colon = location.rfind(':');
    const int refusedPort = std::stoi(location.substr(colon + 1));
    httplib::Client refused("127.0.0.1", refusedPort);
    refused.set_connection_timeout(std::chrono::seconds(2));
    auto none = refused.Get("/plain");
    EXPECT_FALSE(none);
    EXPECT_EQ(none.error(), httplib::Error::Connection);

    peer.fail("GET", "/plain", HttpPeerFailure::Timeout);
    auto silent = client.Get("/plain");
    EXPECT_FALSE(silent);

    peer.fail("GET", "/plain", HttpPeerFailure::None);
    auto back = client.Get("/plain");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body, "plain get");
}

// A request refused on its way (no answer, a refused connection, the
// server's own error) never reaches the route: whatever the route changes
// stays unchanged, so a test proves what a later try does. A cut body spoils
// an answer the route gave.
TEST(HttpServicesPeer, RefusedRequestsNeverRunTheRoute)
{
    HttpPeer peer;
    auto runs = std::make_shared<std::atomic<int>>(0);
    peer.route("POST", "/credit", [runs](const HttpPeerRequest&) {
        ++*runs;
        return HttpPeerReply::text("credited");
    });
    httplib::Client client("127.0.0.1", peer.port());
    client.set_read_timeout(std::chrono::milliseconds(300));
    struct Row {
        HttpPeerFailure failure;
        int runs;  // route runs after the request
    };
    const Row rows[] = {
        {HttpPeerFailure::ServerError, 0},
        {HttpPeerFailure::Timeout, 0},
        {HttpPeerFailure::Refused, 0},
        {HttpPeerFailure::MalformedBody, 1},
        {HttpPeerFailure::None, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.failure));
        *runs = 0;
        peer.fail("POST", "/credit", row.failure);
        (void)client.Post("/credit", "x", "text/plain");
        EXPECT_EQ(runs->load(), row.runs);
    }
    EXPECT_EQ(peer.count("/credit"), 5u) << "every request is logged all the same";
}

TEST(HttpServicesPeer, HeldRepliesWaitForTheirReleaseOrForTheStop)
{
    auto peer = std::make_unique<HttpPeer>();
    peer->serve(serviceTable());
    const int port = peer->port();
    auto get = [port](const char* path) {
        return std::async(std::launch::async, [port, path]() -> std::string {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(10));
            auto answer = client.Get(path);
            return answer ? std::to_string(answer->status) + " " + answer->body : "no answer";
        });
    };

    peer->hold("GET", "/plain");
    auto held = get("/plain");
    ASSERT_TRUE(peer->waitForRequests(1, std::chrono::seconds(10)));
    // Other routes go on answering meanwhile.
    EXPECT_EQ(get("/echo?id=3").get(), "200 id=3");
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    peer->release("GET", "/plain");
    ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(held.get(), "200 plain get");

    // A method-less hold covers every method, and a stopping peer lets go of
    // what it held, so a test that fails before its release cannot hang.
    peer->hold("", "/any");
    auto abandoned = get("/any");
    ASSERT_TRUE(peer->waitForRequests(3, std::chrono::seconds(10)));
    peer.reset();
    ASSERT_EQ(abandoned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(abandoned.get(), "200 any method");
}

} // namespace
} // namespace peers
