// The serializer every kernel record is written and read with: one field walk
// serves both directions. Little-endian integers; texts as a uint16 count and
// bytes. Nothing is ever written or read past the capacity. One stream per
// record on the stack of whichever thread packs or unpacks it.
//
// Reading is defensive: a fixed field that does not fit is skipped (the
// member keeps its value); a text or byte run whose count breaks its bound is
// skipped whole when its bytes lie inside the buffer; one whose bytes run past
// the end marks the stream broken: nothing more is read from it, and the
// record is then rejected.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

class CByteStream {
public:
    enum { MODE_READ = 0, MODE_WRITE = 1 };

    CByteStream() = default;
    CByteStream(void* apBuffer, int32_t aiCapacity, int32_t aiMode) { Init(apBuffer, aiCapacity, aiMode); }
    // Read streams over bytes the stream never writes.
    CByteStream(const void* apBuffer, int32_t aiCapacity) { Init(const_cast<void*>(apBuffer), aiCapacity, MODE_READ); }

    void Init(void* apBuffer, int32_t aiCapacity, int32_t aiMode);

    int32_t GetMode() const { return m_iMode; }
    bool IsWrite() const { return m_iMode == MODE_WRITE; }
    int32_t GetPosition() const { return m_iPosition; }
    int32_t GetCapacity() const { return m_iCapacity; }
    int32_t GetRemaining() const { return m_iCapacity - m_iPosition; }
    bool IsBroken() const { return m_bBroken; }
    void SetBroken() { m_bBroken = true; }

    // An integer field (1, 2, 4 or 8 bytes, or an enum of such), little-endian.
    // 1 when written or read; 0 when it did not fit (skipped, position kept).
    template <class T>
    int32_t Serialize(T& aValue);

    // A text: uint16 count then the bytes, no terminator on the wire.
    // aiMax is the size of the array (the text is at most aiMax - 1 bytes).
    // Writing refuses (-1) a text not below aiMax or that does not fit.
    // Reading copies and terminates the text (1), or leaves the array empty
    // and refuses (-1); see the class comment for what it skips.
    int32_t Text(char* apValue, uint32_t aiMax);

    // aiLen bytes whose count the record gives elsewhere, at most aiMax.
    // Refused (-1) like a text when aiLen exceeds aiMax or does not fit.
    int32_t Bytes(void* apData, uint32_t aiLen, uint32_t aiMax);

    // aiLen bytes of fixed size; refused (-1) when they do not fit.
    int32_t Raw(void* apData, uint32_t aiLen);

    // Reading: aiLen bytes are stepped over when they lie inside the buffer;
    // otherwise the stream is broken. -1 either way when aiLen breaks a bound,
    // so callers can write `return stream.SkipOrBreak(n)`.
    int32_t SkipOrBreak(uint32_t aiLen);

private:
    // Nothing more is read from a broken stream.
    bool Fits(uint64_t aiLen) const
    {
        return !m_bBroken && uint64_t(m_iPosition) + aiLen <= uint64_t(m_iCapacity);
    }

    int32_t m_iMode = MODE_READ;
    int32_t m_iPosition = 0;
    uint8_t* m_pBuffer = nullptr;
    int32_t m_iCapacity = 0;
    bool m_bBroken = false;
};

template <class T>
int32_t CByteStream::Serialize(T& aValue)
{
    static_assert((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>, "integer fields only");
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "1, 2, 4 or 8 bytes");
    using Base = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    using U = std::make_unsigned_t<Base>;
    if (!Fits(sizeof(T))) return 0;
    uint8_t* p = m_pBuffer + m_iPosition;
    if (IsWrite()) {
        U v;
        std::memcpy(&v, &aValue, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i) p[i] = uint8_t(v >> (8 * i));
    } else {
        U v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v = U(v | U(U(p[i]) << (8 * i)));
        std::memcpy(&aValue, &v, sizeof(T));
    }
    m_iPosition += int32_t(sizeof(T));
    return 1;
}
