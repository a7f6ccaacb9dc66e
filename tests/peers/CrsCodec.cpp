/*
 * Turns a plain record into a room-server frame and back. Packing puts the record's length in
 * front, pads to whole blocks, enciphers them and sets markers, length and sequence around the
 * result; unpacking checks these in turn and deciphers the body on the way. The key is first
 * folded into 18 words, which are then fed to OpenSSL's key schedule. Only the expanded key
 * outlives a call, so a caller told that more is needed passes the same bytes again with the new
 * ones behind them.
 */
#include "peers/CrsCodec.h"

#include <openssl/blowfish.h>

#include <cstring>

namespace peers {

std::array<uint32_t, 18> foldKernelKey(std::span<const uint8_t> key)
{
    std::array<uint32_t, 18> words{};
    if (key.empty())
        return words;
    size_t index = 0;
    for (uint32_t& word : words) {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            // The sign extension matters for bytes from 0x80 up: they set every higher bit and so
            // wipe out the bytes before them. Key bytes 41 42 43 44 give 0x42434400, but 41 42 43
            // 80 give 0xFFFF8000.
            w |= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(key[index])));
            w <<= 8;
            // The index runs on from word to word, so with a 5-byte key the second word starts at
            // byte 4 and then wraps to byte 0.
            index = (index + 1) % key.size();
        }
        word = w;
    }
    return words;
}

// OpenSSL 3 marks the low-level Blowfish calls deprecated; the peer needs them
// because the EVP form lives in the legacy provider and hides the key schedule.
// A pragma, not OPENSSL_SUPPRESS_DEPRECATED: in a batch of files the header may
// have been read before this file's define.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

PeerBlowfish::PeerBlowfish(std::string_view key)
    : m_key(std::make_unique<BF_KEY>())
{
    // BF_set_key XORs P[i] with the big-endian word of key bytes 4i..4i+3; a
    // 72-byte key holding the folded words big-endian makes it apply exactly
    // the kernel's words, and its P/S expansion is the published one.
    auto words = foldKernelKey(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    unsigned char expanded[72];
    for (size_t i = 0; i < words.size(); ++i) {
        expanded[4 * i] = static_cast<unsigned char>(words[i] >> 24);
        expanded[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
        expanded[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
        expanded[4 * i + 3] = static_cast<unsigned char>(words[i]);
    }
    BF_set_key(m_key.get(), sizeof expanded, expanded);
}

PeerBlowfish::~PeerBlowfish() = default;

void PeerBlowfish::encryptBlock(uint8_t* block) const
{
    // The cipher works on two numbers, not on bytes, so the little-endian load sets the block's
    // byte order and the store below has to mirror it.
    BF_LONG data[2] = {loadLe32(block), loadLe32(block + 4)};
    BF_encrypt(data, m_key.get());
    storeLe32(block, data[0]);
    storeLe32(block + 4, data[1]);
}

void PeerBlowfish::decryptBlock(uint8_t* block) const
{
    BF_LONG data[2] = {loadLe32(block), loadLe32(block + 4)};
    BF_decrypt(data, m_key.get());
    storeLe32(block, data[0]);
    storeLe32(block + 4, data[1]);
}

#pragma GCC diagnostic pop

Bytes PeerBlowfish::encipherBody(std::span<const uint8_t> record) const
{
    Bytes body = ByteWriter().u16(static_cast<uint16_t>(record.size())).raw(record).take();
    // Rounds up to whole blocks, counting the two length bytes: a 6-byte record fills one block, a
    // 7-byte record (9 bytes with its length) takes 16.
    body.resize((body.size() + 7) / 8 * 8, 0);
    for (size_t i = 0; i < body.size(); i += 8)
        encryptBlock(body.data() + i);
    return body;
}

std::optional<Bytes> PeerBlowfish::decipherBody(std::span<const uint8_t> body) const
{
    if (body.empty() || body.size() % 8 != 0)
        return std::nullopt;
    Bytes plain(body.begin(), body.end());
    for (size_t i = 0; i < plain.size(); i += 8)
        decryptBlock(plain.data() + i);
    size_t length = plain[0] | plain[1] << 8;
    // The body has at least 8 bytes here, so the subtraction cannot wrap. In a single block a
    // length of 6 still fits and 7 is refused.
    if (length > plain.size() - 2)
        return std::nullopt;
    return Bytes(plain.begin() + 2, plain.begin() + 2 + length);
}

const char* toString(CrsFrame::Status status)
{
    switch (status) {
    case CrsFrame::Status::NeedMore: return "need more";
    case CrsFrame::Status::Complete: return "complete";
    case CrsFrame::Status::BadStart: return "bad start marker";
    case CrsFrame::Status::BadBody: return "body does not decipher";
    case CrsFrame::Status::BadEnd: return "bad end marker";
    case CrsFrame::Status::BadTrailer: return "trailing length differs";
    case CrsFrame::Status::TooLong: return "body longer than 2560";
    }
    return "?";
}

Bytes frameCrsBody(std::span<const uint8_t> encipheredBody, uint16_t sequence)
{
    auto n = static_cast<uint16_t>(encipheredBody.size());
    return ByteWriter()
        .u8(1).u8(2).u8(3)
        .u16(n)
        .u8(1)
        .u16(sequence)
        .raw(encipheredBody)
        .u8(4).u8(5).u8(6)
        .u16(n)
        .take();
}

Bytes packCrsFrame(const PeerBlowfish& cipher, std::span<const uint8_t> record, uint16_t sequence)
{
    return frameCrsBody(cipher.encipherBody(record), sequence);
}

CrsFrame unpackCrsFrame(const PeerBlowfish& cipher, std::span<const uint8_t> data)
{
    CrsFrame frame;
    if (data.size() < kCrsOverhead)
        return frame;
    if (data[0] != 1 || data[1] != 2 || data[2] != 3) {
        frame.status = CrsFrame::Status::BadStart;
        return frame;
    }
    size_t n = data[3] | data[4] << 8;
    // Checked before the wait for the rest, so an oversized length is reported at once instead of
    // asking for bytes up to it.
    if (n > kCrsMaxBody) {
        frame.status = CrsFrame::Status::TooLong;
        return frame;
    }
    // At least kCrsOverhead bytes are present by now, so this cannot underflow. With n = 16 the
    // frame is complete from 29 bytes on; bytes after it are left to the caller, who skips
    // frameLength.
    if (data.size() - kCrsOverhead < n)
        return frame;
    frame.sequence = static_cast<uint16_t>(data[6] | data[7] << 8);
    auto plain = cipher.decipherBody(data.subspan(8, n));
    if (!plain) {
        frame.status = CrsFrame::Status::BadBody;
        return frame;
    }
    // The body starts at offset 8, after three markers, the length, one byte and the sequence; the
    // tail follows it directly.
    const uint8_t* tail = data.data() + 8 + n;
    if (tail[0] != 4 || tail[1] != 5 || tail[2] != 6) {
        frame.status = CrsFrame::Status::BadEnd;
        return frame;
    }
    if (static_cast<size_t>(tail[3] | tail[4] << 8) != n) {
        frame.status = CrsFrame::Status::BadTrailer;
        return frame;
    }
    frame.status = CrsFrame::Status::Complete;
    frame.frameLength = n + kCrsOverhead;
    frame.record = std::move(*plain);
    return frame;
}

} // namespace peers
