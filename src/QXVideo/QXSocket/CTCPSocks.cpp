/*
 * Runs SOCKS5 CONNECT and BIND over one stream to the proxy, reopening it after a Close, and the
 * same stream then carries the data.
 */
#include "QXVideo/QXSocket/CTCPSocks.h"

namespace cohost {

int CTCPSocks::Connect(const char* apHost, uint16_t ausPort)
{
    if (apHost == nullptr)
        return 0;
    if (moStream.GetSocket() < 0)
        moStream.Reopen();
    return Negotiate(moStream, CMD_CONNECT, apHost, ausPort);
}

int CTCPSocks::Bind(const char* apHost)
{
    if (apHost == nullptr)
        return 0;
    if (moStream.GetSocket() < 0)
        moStream.Reopen();
    return Negotiate(moStream, CMD_BIND, apHost, 0) == 1 ? musRelayPort : 0;
}

int CTCPSocks::Accept()
{
    // No new descriptor arises: the proxy's stream becomes the data connection, and moStream still
    // owns it.
    return ReadReply(moStream) == 1 ? moStream.GetSocket() : 0;
}

int CTCPSocks::SendAll(const void* apData, int aiLen)
{
    if (aiLen <= 0)
        return 0;
    int iSent = moStream.SendAll(apData, aiLen);
    if (iSent == 0)
        return 0;
    return iSent < aiLen ? -1 : iSent;
}

} // namespace cohost
