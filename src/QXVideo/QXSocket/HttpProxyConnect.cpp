#include "QXVideo/QXSocket/HttpProxyConnect.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/CTCPSocket.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

namespace cohost {

void HttpProxySettings::Set(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword)
{
    strHost = std::string(apHost ? apHost : "").substr(0, 63);
    usPort = ausPort;
    strUser = std::string(apUser ? apUser : "").substr(0, 127);
    strPassword = std::string(apPassword ? apPassword : "").substr(0, 127);
}

namespace HttpProxyConnect {

std::string Request(const std::string& astrHost, uint16_t ausPort, const HttpProxySettings& aSettings)
{
    std::string strRequest = "CONNECT " + astrHost + ":" + std::to_string(ausPort) + " HTTP/1.1\r\n";
    if (!aSettings.strUser.empty()) {
        const std::string strCredentials = aSettings.strUser + ":" + aSettings.strPassword;
        // EVP_EncodeBlock writes one line, never wrapped, as a header must be.
        std::vector<unsigned char> encoded(4 * ((strCredentials.size() + 2) / 3) + 1);
        int iLen = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(strCredentials.data()),
                                   static_cast<int>(strCredentials.size()));
        strRequest += "Proxy-Authorization: Basic " + std::string(reinterpret_cast<char*>(encoded.data()), static_cast<size_t>(iLen)) + "\r\n";
    }
    strRequest += "Accept: */*\r\n"
                  "Content-Type: text/html\r\n"
                  "Proxy-Connection: Keep-Alive\r\n"
                  "Content-Length: 0\r\n\r\n";
    return strRequest;
}

int Status(const std::string& astrReply)
{
    size_t iSpace = astrReply.find(' ');
    if (iSpace == std::string::npos)
        return 0;
    const char* p = astrReply.c_str() + iSpace + 1;
    char* pEnd = nullptr;
    long lStatus = std::strtol(p, &pEnd, 10);
    if (pEnd == p || lStatus < 0 || lStatus > 999)
        return 0;
    return static_cast<int>(lStatus);
}

int Open(CTCPSocket& aSocket, const HttpProxySettings& aSettings, const std::string& astrHost, uint16_t ausPort,
         std::optional<std::chrono::steady_clock::time_point> aDeadline)
{
    const auto deadline = aDeadline.value_or(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    // The plain connect, never the road's own (which would come back here).
    if (aSocket.ConnectBefore(aSettings.strHost.c_str(), aSettings.usPort, deadline) != 1)
        return 0;
    EngineLog("HttpProxyConnect::Open CONNECT %s:%u 经代理 %s:%u auth=%s", astrHost.c_str(), ausPort,
              aSettings.strHost.c_str(), aSettings.usPort, aSettings.strUser.empty() ? "no" : "yes");
    const std::string strRequest = Request(astrHost, ausPort, aSettings);
    if (aSocket.SendAll(strRequest.data(), static_cast<int>(strRequest.size())) != static_cast<int>(strRequest.size()))
        return 0;
    // Read the reply header to its end and no further, so nothing of the
    // proxy's text is left before the tunnel's first frame; by the deadline
    // for the whole header, however slowly its bytes come.
    std::string strReply;
    char c;
    while (strReply.size() < 1024 && strReply.find("\r\n\r\n") == std::string::npos) {
        if (aSocket.RecvBefore(&c, 1, deadline) != 1)
            break;
        strReply.push_back(c);
    }
    return Status(strReply);
}

} // namespace HttpProxyConnect
} // namespace cohost
