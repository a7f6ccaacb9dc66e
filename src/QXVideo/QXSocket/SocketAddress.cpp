#include "QXVideo/QXSocket/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

namespace cohost {

namespace {

// The first IPv4 address getaddrinfo gives for the text under these flags.
bool LookUpIPv4(const char* apText, int aiFlags, uint32_t& aulAddress)
{
    addrinfo oHints{};
    oHints.ai_family = AF_INET;
    oHints.ai_socktype = SOCK_DGRAM;
    oHints.ai_flags = aiFlags;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(apText, nullptr, &oHints, &pResult) != 0 || pResult == nullptr)
        return false;
    aulAddress = reinterpret_cast<sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(pResult);
    return true;
}

} // namespace

bool IsDottedAddress(const char* apText)
{
    if (apText == nullptr || *apText == '\0')
        return false;
    for (const char* p = apText; *p; ++p) {
        if ((*p < '0' || *p > '9') && *p != '.')
            return false;
    }
    in_addr oAddr{};
    return inet_pton(AF_INET, apText, &oAddr) == 1;
}

bool ResolveIPv4(const char* apHost, uint32_t& aulAddress)
{
    if (apHost == nullptr || *apHost == '\0')
        return false;
    if (IsDottedAddress(apHost)) {
        in_addr oAddr{};
        inet_pton(AF_INET, apHost, &oAddr);
        aulAddress = oAddr.s_addr;
        return true;
    }
    return LookUpIPv4(apHost, 0, aulAddress);
}

bool NumericIPv4(const char* apText, uint32_t& aulAddress)
{
    return apText != nullptr && *apText != '\0' && LookUpIPv4(apText, AI_NUMERICHOST, aulAddress);
}

std::string DottedText(uint32_t aulAddress)
{
    in_addr oAddr{};
    oAddr.s_addr = aulAddress;
    char szText[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &oAddr, szText, sizeof(szText));
    return szText;
}

std::string LocalHostName()
{
    char szName[257] = {};
    if (gethostname(szName, 256) != 0)
        return {};
    return szName;
}

int LocalAddresses(const std::string& astrHostName, std::string* apOut, int aiMax)
{
    if (astrHostName.empty())
        return 0;
    addrinfo oHints{};
    oHints.ai_family = AF_INET;
    oHints.ai_socktype = SOCK_DGRAM;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(astrHostName.c_str(), nullptr, &oHints, &pResult) != 0)
        return 0;
    int iCount = 0;
    for (addrinfo* p = pResult; p != nullptr && iCount < aiMax; p = p->ai_next)
        apOut[iCount++] = DottedText(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(pResult);
    return iCount;
}

} // namespace cohost
