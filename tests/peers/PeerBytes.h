// Byte writer and reader of the loopback peers: their own small code for the
// record layouts, so a test peer never shares a serializer with the client it
// checks. Plain values; one object per record, used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

using Bytes = std::vector<uint8_t>;

enum class Order { Little, Big };

class ByteWriter {
public:
    explicit ByteWriter(Order order = Order::Little) : m_order(order) {}

    ByteWriter& u8(uint8_t value);
    ByteWriter& u16(uint16_t value);
    ByteWriter& u32(uint32_t value);
    ByteWriter& u64(uint64_t value);
    ByteWriter& i16(int16_t value) { return u16(static_cast<uint16_t>(value)); }
    ByteWriter& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    ByteWriter& i64(int64_t value) { return u64(static_cast<uint64_t>(value)); }
    // A 16-bit byte count in the writer's order, then the bytes (no terminator).
    ByteWriter& text(std::string_view value);
    ByteWriter& raw(std::span<const uint8_t> bytes);
    ByteWriter& raw(std::string_view bytes);
    ByteWriter& zeros(size_t count);

    size_t size() const { return m_bytes.size(); }
    const Bytes& bytes() const { return m_bytes; }
    Bytes take() { return std::move(m_bytes); }

private:
    void put(uint64_t value, int width);

    Order m_order;
    Bytes m_bytes;
};

// Reads past the end yield zeros and clear ok(); the position then stays at the
// end, so a caller may read a whole layout and check ok() once.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes, Order order = Order::Little)
        : m_bytes(bytes), m_order(order) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    std::string text();
    Bytes raw(size_t count);

    bool ok() const { return m_ok; }
    size_t position() const { return m_position; }
    size_t remaining() const { return m_bytes.size() - m_position; }
    bool atEnd() const { return m_position == m_bytes.size(); }

private:
    uint64_t get(int width);

    std::span<const uint8_t> m_bytes;
    Order m_order;
    size_t m_position = 0;
    bool m_ok = true;
};

std::string toHex(std::span<const uint8_t> bytes);
// Spaces are ignored; anything else that is not a hex digit pair throws.
Bytes fromHex(std::string_view hex);
Bytes toBytes(std::string_view text);

// A 32-bit word stored least significant byte first, as both ciphers' blocks
// hold their halves.
inline uint32_t loadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace peers
