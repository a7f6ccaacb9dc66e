/*
 * Wraps records in enciphered, marked frames and finds such frames again in a byte stream that may
 * split or join them. PackRecord works straight into the caller's vector, while received bytes go
 * through Append into mBuffer, from which Unpack takes one frame by TakeFrame and deciphers it.
 * The mutex guards mBuffer and the sequence counter; mFrame is outside it, so Unpack belongs to
 * one thread.
 */
#include "QXVideo/QXSocket/CTunnelBuffer.h"

#include "QXVideo/CEngineSetting.h"

#include <algorithm>
#include <random>

namespace cohost {
namespace {

constexpr uint8_t kHead[3] = {0x01, 0x02, 0x03};
constexpr uint8_t kTail[3] = {0x04, 0x05, 0x06};

uint16_t ReadLe16(const uint8_t* p)
{
    // The low byte comes first: 2C 01 reads as 300.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

CTunnelBuffer::CTunnelBuffer()
    : muSequence(std::random_device{}())
    , mCipher(CEngineSetting::GetTunnelCipherKey())
{
    // Append never lets the buffer grow past this size, so it does not reallocate while receiving.
    mBuffer.reserve(BUFFER_SIZE);
}

int CTunnelBuffer::PackRecord(const void* apRecord, int aiLen, std::vector<uint8_t>& aFrame)
{
    if (aiLen < 0 || (apRecord == nullptr && aiLen > 0))
        return -1;
    // The working buffer always holds a whole extra block past the body.
    const size_t iWork = (static_cast<size_t>(aiLen) + 2) / 8 * 8 + 8;
    // 13 bytes need 16 of working space and 14 need 24. The longest record that passes is 65525
    // bytes; one more makes exactly 65536.
    if (iWork >= WORK_LIMIT)
        return -1;
    std::vector<uint8_t> body(CBlowfish::GetEncryptedLength(static_cast<size_t>(aiLen)));
    uint16_t iBodyLen = 0;
    // Enciphering comes before the sequence is taken and aFrame is touched, so a failure uses up
    // no number and leaves no partial frame.
    if (mCipher.Encrypt(apRecord, static_cast<size_t>(aiLen), body.data(), body.size(), iBodyLen) != 1)
        return -2;
    uint16_t usSequence;
    {
        std::scoped_lock oLock(mMutex);
        // The counter has 32 bits but the frame carries the low 16, so 65535 is followed by 0.
        usSequence = static_cast<uint16_t>(++muSequence);
    }
    const uint8_t lo = static_cast<uint8_t>(iBodyLen), hi = static_cast<uint8_t>(iBodyLen >> 8);
    // Added at the end without clearing, so several frames can be gathered in one vector for a
    // single send.
    aFrame.insert(aFrame.end(), {kHead[0], kHead[1], kHead[2], lo, hi, 0x01,
                                 static_cast<uint8_t>(usSequence), static_cast<uint8_t>(usSequence >> 8)});
    aFrame.insert(aFrame.end(), body.begin(), body.begin() + iBodyLen);
    aFrame.insert(aFrame.end(), {kTail[0], kTail[1], kTail[2], lo, hi});
    return 1;
}

int CTunnelBuffer::Append(const void* apData, int aiLen)
{
    if (aiLen <= 0)
        return 1;
    std::scoped_lock oLock(mMutex);
    // A fill of 65000 takes 535 more bytes; 536 would reach the limit and empties the buffer.
    if (mBuffer.size() + static_cast<size_t>(aiLen) >= WORK_LIMIT) {
        mBuffer.clear();
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(apData);
    mBuffer.insert(mBuffer.end(), p, p + aiLen);
    return 1;
}

int CTunnelBuffer::TakeFrame(uint8_t* apFrame, int aiCapacity, int& aiFrameLen)
{
    std::scoped_lock oLock(mMutex);
    const size_t iFill = mBuffer.size();
    if (iFill < 3)
        return -1;
    const uint8_t* p = mBuffer.data();
    // The marker can also turn up in noise or cipher bytes, so a candidate that fails a check is
    // passed over and the search goes on at the next byte.
    for (size_t i = 0; i + 3 <= iFill; ++i) {
        if (p[i] != kHead[0] || p[i + 1] != kHead[1] || p[i + 2] != kHead[2])
            continue;
        if (i + 5 > iFill)
            return 0; // the length has not arrived yet
        const size_t n = ReadLe16(p + i + 3);
        // A body is at least one cipher block; a zero length can only be
        // noise, and waiting on it would stall the stream.
        if (n == 0 || n + FRAME_OVERHEAD > static_cast<size_t>(aiCapacity) || i + n + FRAME_OVERHEAD > BUFFER_SIZE)
            continue;
        // Nothing is removed while the frame is incomplete; the next call scans from the start
        // again.
        if (iFill - i < n + FRAME_OVERHEAD)
            return 0;
        // The body starts 8 bytes after the head: with n of 8 the tail is at i + 16 and the whole
        // frame is 21 bytes.
        const uint8_t* pTail = p + i + 8 + n;
        if (pTail[0] != kTail[0] || pTail[1] != kTail[1] || pTail[2] != kTail[2] || ReadLe16(pTail + 3) != n)
            continue;
        std::copy(p + i, p + i + n + FRAME_OVERHEAD, apFrame);
        aiFrameLen = static_cast<int>(n + FRAME_OVERHEAD);
        // Noise before the head goes too: 4 stray bytes and a 21-byte frame remove 25. Later bytes
        // stay for the next call.
        mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<std::ptrdiff_t>(i + n + FRAME_OVERHEAD));
        return 1;
    }
    // No head anywhere: drop the noise but keep a trailing partial head, so
    // a frame whose first bytes end this read is still found after the next.
    size_t iKeep = 0;
    if (iFill >= 2 && p[iFill - 2] == kHead[0] && p[iFill - 1] == kHead[1])
        iKeep = 2;
    else if (p[iFill - 1] == kHead[0])
        iKeep = 1;
    mBuffer.erase(mBuffer.begin(), mBuffer.end() - static_cast<std::ptrdiff_t>(iKeep));
    return -1;
}

int CTunnelBuffer::Unpack(uint8_t* apRecord, int aiCapacity, int& aiRecordLen, uint16_t& ausSequence)
{
    std::vector<uint8_t>& frame = mFrame;
    frame.resize(BUFFER_SIZE);
    int iFrameLen = 0;
    // An incomplete frame (0) and no frame (-1) both become -1. After a 1 the frame has left the
    // buffer, so a body that fails to decipher is not tried again.
    if (TakeFrame(frame.data(), BUFFER_SIZE, iFrameLen) != 1)
        return -1;
    if (iFrameLen < FRAME_OVERHEAD)
        return -2;
    if (!std::equal(kHead, kHead + 3, frame.data()))
        return -3;
    const int n = ReadLe16(frame.data() + 3);
    if (n + FRAME_OVERHEAD != iFrameLen || !std::equal(kTail, kTail + 3, frame.data() + 8 + n))
        return -5;
    if (ReadLe16(frame.data() + 11 + n) != n)
        return -6;
    uint16_t iPlain = 0;
    // A negative capacity is caught before the cast, which would turn it into a huge size.
    if (aiCapacity < 0 || mCipher.Decrypt(frame.data() + 8, static_cast<size_t>(n), apRecord, static_cast<size_t>(aiCapacity), iPlain) != 1)
        return -7;
    aiRecordLen = iPlain;
    ausSequence = ReadLe16(frame.data() + 6);
    return 1;
}

int CTunnelBuffer::GetFillLength()
{
    std::scoped_lock oLock(mMutex);
    return static_cast<int>(mBuffer.size());
}

void CTunnelBuffer::Reset()
{
    std::scoped_lock oLock(mMutex);
    // The sequence counter and the key are kept, so packing carries on with the next number.
    mBuffer.clear();
}

} // namespace cohost
