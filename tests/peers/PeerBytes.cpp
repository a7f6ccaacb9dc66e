/*
 * Turns integers, counted text and raw bytes into record bytes and back, in the byte order chosen
 * per writer or reader, and converts between bytes and hex text. Integer writes end in put and
 * integer reads in get, which mirror each other's shifts. Reads that run short latch a failure
 * flag, whereas bad hex text throws.
 */
#include "peers/PeerBytes.h"

#include <stdexcept>

namespace peers {

// Emits the low width bytes of value one at a time, so the host's own byte order plays no part.
// For 0x1234 and width 2, Little shifts by 0 then 8 and gives 34 12; Big shifts by 8 then 0 and
// gives 12 34.
void ByteWriter::put(uint64_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        int shift = m_order == Order::Little ? 8 * i : 8 * (width - 1 - i);
        m_bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

ByteWriter& ByteWriter::u8(uint8_t value) { put(value, 1); return *this; }
ByteWriter& ByteWriter::u16(uint16_t value) { put(value, 2); return *this; }
ByteWriter& ByteWriter::u32(uint32_t value) { put(value, 4); return *this; }
ByteWriter& ByteWriter::u64(uint64_t value) { put(value, 8); return *this; }

ByteWriter& ByteWriter::text(std::string_view value)
{
    u16(static_cast<uint16_t>(value.size()));
    return raw(value);
}

ByteWriter& ByteWriter::raw(std::span<const uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::raw(std::string_view bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::zeros(size_t count)
{
    m_bytes.insert(m_bytes.end(), count, 0);
    return *this;
}

uint64_t ByteReader::get(int width)
{
    if (remaining() < static_cast<size_t>(width)) {
        m_ok = false;
        // Jumping to the end makes later non-empty reads fail too, so a short field is not
        // followed by one that seems valid.
        m_position = m_bytes.size();
        return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        int shift = m_order == Order::Little ? 8 * i : 8 * (width - 1 - i);
        value |= static_cast<uint64_t>(m_bytes[m_position + i]) << shift;
    }
    m_position += width;
    return value;
}

uint8_t ByteReader::u8() { return static_cast<uint8_t>(get(1)); }
uint16_t ByteReader::u16() { return static_cast<uint16_t>(get(2)); }
uint32_t ByteReader::u32() { return static_cast<uint32_t>(get(4)); }
uint64_t ByteReader::u64() { return get(8); }

std::string ByteReader::text()
{
    // A count that is itself cut short reads as 0, so the result is empty and only ok() tells it
    // from a real empty string.
    size_t count = u16();
    Bytes bytes = raw(count);
    return std::string(bytes.begin(), bytes.end());
}

Bytes ByteReader::raw(size_t count)
{
    if (remaining() < count) {
        m_ok = false;
        m_position = m_bytes.size();
        return {};
    }
    Bytes out(m_bytes.begin() + m_position, m_bytes.begin() + m_position + count);
    m_position += count;
    return out;
}

std::string toHex(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Bytes fromHex(std::string_view hex)
{
    Bytes out;
    // The pending upper digit, or -1 between pairs: "4f" stores 4, then yields 4 << 4 | 15 = 0x4f.
    // Blanks leave it alone, so they may even split a pair.
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n' || c == '\t')
            continue;
        int v = hexValue(c);
        if (v < 0)
            throw std::invalid_argument("not a hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits");
    return out;
}

Bytes toBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace peers
