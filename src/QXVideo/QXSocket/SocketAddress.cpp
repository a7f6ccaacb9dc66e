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

// The address of a dotted text (digits and dots only), converted once.
bool DottedToAddress(const char* apText, in_addr& aAddr)
{
    if (apText == nullptr || *apText == '\0')
        return false;
    for (const char* p = apText; *p; ++p) {
        if ((*p < '0' || *p > '9') && *p != '.')
            return false;
    }
    return inet_pton(AF_INET, apText, &aAddr) == 1;
}

} // namespace

bool IsDottedAddress(const char* apText)
{
    in_addr oAddr{};
    return DottedToAddress(apText, oAddr);
}

bool ResolveIPv4(const char* apHost, uint32_t& aulAddress)
{
    if (apHost == nullptr || *apHost == '\0')
        return false;
    // Every datagram sent names its destination as text, nearly always the
    // same dotted one as the thread's last: that one's address is kept, so it
    // is converted once rather than for every datagram. A name is looked up
    // every time (its address may change).
    thread_local char tszLastDotted[INET_ADDRSTRLEN] = {};
    thread_local uint32_t tulLastAddress = 0;
    if (std::strncmp(apHost, tszLastDotted, sizeof(tszLastDotted)) == 0) {
        aulAddress = tulLastAddress;
        return true;
    }
    in_addr oAddr{};
    if (DottedToAddress(apHost, oAddr)) {
        aulAddress = oAddr.s_addr;
        const size_t uLen = std::strlen(apHost);
        if (uLen < sizeof(tszLastDotted)) {
            std::memcpy(tszLastDotted, apHost, uLen + 1);
            tulLastAddress = aulAddress;
        }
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
    // Written digit by digit: every datagram received names its sender so,
    // and inet_ntop goes through sprintf.
    const auto* pBytes = reinterpret_cast<const uint8_t*>(&aulAddress);
    char szText[INET_ADDRSTRLEN];
    char* p = szText;
    for (int i = 0; i < 4; ++i) {
        const unsigned uByte = pBytes[i];
        if (uByte >= 100)
            *p++ = static_cast<char>('0' + uByte / 100);
        if (uByte >= 10)
            *p++ = static_cast<char>('0' + uByte / 10 % 10);
        *p++ = static_cast<char>('0' + uByte % 10);
        if (i < 3)
            *p++ = '.';
    }
    return std::string(szText, p);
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
