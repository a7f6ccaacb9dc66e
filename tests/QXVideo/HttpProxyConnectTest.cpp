// The CONNECT request and the reply status of the HTTP proxy roads.
#include "TricklePeer.h"

#include "QXVideo/QXSocket/CTCPSocket.h"
#include "QXVideo/QXSocket/HttpProxyConnect.h"

#include <gtest/gtest.h>

using namespace cohost;

TEST(HttpProxyConnect, RequestCarriesBasicAuthOnlyWithAUser)
{
    HttpProxySettings settings;
    settings.Set("127.0.0.1", 3128, "Aladdin", "open sesame");
    // The credentials of RFC 7617's example.
    EXPECT_EQ(HttpProxyConnect::Request("relay.example", 443, settings),
              "CONNECT relay.example:443 HTTP/1.1\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "Accept: */*\r\n"
              "Content-Type: text/html\r\n"
              "Proxy-Connection: Keep-Alive\r\n"
              "Content-Length: 0\r\n\r\n");

    settings.Set("127.0.0.1", 3128, "", "ignored");
    EXPECT_EQ(HttpProxyConnect::Request("10.0.0.1", 80, settings).find("Proxy-Authorization"), std::string::npos);
}

TEST(HttpProxyConnect, LongCredentialsStayOnOneLine)
{
    HttpProxySettings settings;
    settings.Set("127.0.0.1", 3128, std::string(100, 'u').c_str(), std::string(100, 'p').c_str());
    const std::string request = HttpProxyConnect::Request("h", 1, settings);
    const size_t start = request.find("Basic ") + 6;
    const size_t end = request.find("\r\n", start);
    EXPECT_EQ(end - start, 4u * ((201 + 2) / 3)); // 201 bytes encode to 268 characters, unbroken
}

TEST(HttpProxyConnect, SettingsAreCutToTheirFieldSizes)
{
    HttpProxySettings settings;
    settings.Set(std::string(100, 'h').c_str(), 1, std::string(200, 'u').c_str(), std::string(200, 'p').c_str());
    EXPECT_EQ(settings.strHost.size(), 63u);
    EXPECT_EQ(settings.strUser.size(), 127u);
    EXPECT_EQ(settings.strPassword.size(), 127u);
}

TEST(HttpProxyConnect, StatusIsTheNumberAfterTheFirstWord)
{
    struct Row { const char* reply; int status; };
    const Row rows[] = {
        {"HTTP/1.0 200 Connection established\r\n\r\n", 200},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n", 407},
        {"HTTP/1.0 401 Unauthorized\r\n", 401},
        {"", 0},                 // nothing received
        {"garbage", 0},          // no first word
        {"HTTP/1.1 abc\r\n", 0}, // no number
        {"HTTP/1.1 99999\r\n", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HttpProxyConnect::Status(row.reply), row.status) << row.reply;
}

TEST(HttpProxyConnect, ProxyThatTricklesItsReplyIsGivenUpAfterFiveSeconds)
{
    // A byte every quarter second and never the header's end: the 5 s bound
    // holds for the whole reply, not for each byte of it.
    TricklePeer proxy('a');
    HttpProxySettings settings;
    settings.Set("127.0.0.1", proxy.port(), "", "");
    CTCPSocket socket;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpProxyConnect::Open(socket, settings, "relay.example", 443), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}
