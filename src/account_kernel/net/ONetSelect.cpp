/*
 * Waits with select() on the attached socket and an eventfd, then acts on what became ready.
 * Select fills the three descriptor sets and remembers the socket's descriptor; Dispatch reads
 * both, so it must follow the Select whose result it is given. Queued sends are flushed before a
 * datagram is read.
 */
#include "account_kernel/net/ONetSelect.h"

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "account_kernel/net/ONetSocket.h"

ONetSelect::ONetSelect() : m_iWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    FD_ZERO(&m_setRead);
    FD_ZERO(&m_setWrite);
    FD_ZERO(&m_setExcept);
}

ONetSelect::~ONetSelect()
{
    if (m_iWakeFd != -1) close(m_iWakeFd);
}

void ONetSelect::Remove(ONetSocket* apSocket)
{
    if (apSocket == nullptr || apSocket->GetDescriptor() == -1) return;
    // Clears the pointer only if it still names this socket, so another one attached since stays.
    ONetSocket* pExpected = apSocket;
    m_pSocket.compare_exchange_strong(pExpected, nullptr);
}

void ONetSelect::Wake()
{
    if (m_iWakeFd == -1) return;
    const uint64_t one = 1;
    // The eventfd stays readable until it is read, so a wake sent before select() begins still
    // ends that wait.
    [[maybe_unused]] const ssize_t n = write(m_iWakeFd, &one, sizeof(one));
}

int32_t ONetSelect::Select(int32_t aiFlag, int32_t aiTimeoutMs)
{
    ONetSocket* pSocket = m_pSocket.load(std::memory_order_acquire);
    if (pSocket == nullptr || aiFlag != 0) return 0;
    FD_ZERO(&m_setRead);
    FD_ZERO(&m_setWrite);
    FD_ZERO(&m_setExcept);
    const int fd = pSocket->GetDescriptor();
    m_iSelectedFd = fd;
    int iMax = -1;
    if (fd != -1) {
        FD_SET(fd, &m_setRead);
        FD_SET(fd, &m_setExcept);
        // A datagram socket is writable nearly always: asking only when
        // something waits keeps the wait a wait.
        if (pSocket->GetQueuedCount() > 0) FD_SET(fd, &m_setWrite);
        iMax = fd;
    }
    if (m_iWakeFd != -1) {
        FD_SET(m_iWakeFd, &m_setRead);
        iMax = std::max(iMax, m_iWakeFd);
    }
    if (iMax < 0) return 0;
    timeval tv { aiTimeoutMs / 1000, (aiTimeoutMs % 1000) * 1000 };
    const int n = select(iMax + 1, &m_setRead, &m_setWrite, &m_setExcept, &tv);
    // One read resets the counter, however many wakes were added; left unread, it would end later
    // waits at once. The wake still counts in n, so Dispatch may be given 1 with no socket bit set
    // and then returns 0.
    if (n > 0 && m_iWakeFd != -1 && FD_ISSET(m_iWakeFd, &m_setRead)) {
        uint64_t drained = 0;
        [[maybe_unused]] const ssize_t r = read(m_iWakeFd, &drained, sizeof(drained));
    }
    return n;
}

int32_t ONetSelect::Dispatch(int32_t aiSelected)
{
    if (aiSelected <= 0) return 0;
    ONetSocket* pSocket = m_pSocket.load(std::memory_order_acquire);
    if (pSocket == nullptr) return -1;
    const int fd = m_iSelectedFd;
    // If the descriptor changed between the two calls, the sets describe the old one, so nothing
    // is done until the next Select.
    if (fd == -1 || fd != pSocket->GetDescriptor()) return 0;
    if (FD_ISSET(fd, &m_setExcept)) {
        pSocket->Close(SHUT_WR);
        return -1;
    }
    if (FD_ISSET(fd, &m_setWrite) && pSocket->Flush() == -1) return -1;
    if (FD_ISSET(fd, &m_setRead)) return pSocket->Receive() ? DISPATCH_READ : -1;
    return 0;
}
