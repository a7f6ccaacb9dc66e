// The field coder of account records: walks a caller's buffer one way,
// writing a record's fields into it or reading them out, little-endian. One
// coder per record, on the caller's thread; it owns nothing.
//
// A field that does not fit is skipped and the position stays (a text whose
// length prefix was read stays 2 further): the server's records rely on
// exactly these bytes, so neither side fails as a whole. AllFitted tells a
// writer whether anything was left out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

class OPackSerializer {
public:
    enum EMode { READ = 0, WRITE = 1 };

    // Writes into aiCapacity bytes of apBuffer.
    static OPackSerializer ForWrite(uint8_t* apBuffer, int32_t aiCapacity);
    // Reads from aiLen received bytes; the bytes are never written.
    static OPackSerializer ForRead(const uint8_t* apData, int32_t aiLen);

    bool IsWrite() const { return m_iMode != READ; }
    int32_t GetPosition() const { return m_iPosition; }
    int32_t GetRemaining() const { return m_iCapacity - m_iPosition; }
    bool AllFitted() const { return m_bAllFitted; }

    // u8, u16, u32/i32, i64: the value's bytes, least significant first.
    template <class T>
    void Number(T& arValue);

    // A text field of aiSize bytes in memory, terminator included: LE16
    // length L (at most aiSize - 1), then L bytes. Read texts are terminated.
    void Text(char* apField, int32_t aiSize);
    template <size_t N>
    void Text(char (&aszField)[N]) { Text(aszField, static_cast<int32_t>(N)); }

    // Bytes copied as they stand (an address in network order).
    void Raw(uint8_t* apBytes, int32_t aiLen);

    // A count field and that many entries, each coded by Entry::Code. On
    // reading, only as many entries as the remaining bytes can hold are
    // made (Entry::MIN_WIRE_SIZE bytes each at least); on writing, at most
    // the count.
    template <class Count, class Entry>
    void List(Count& arCount, std::vector<Entry>& arEntries);

private:
    OPackSerializer(int32_t aiMode, uint8_t* apBuffer, int32_t aiCapacity);
    bool Fits(int32_t aiLen) const { return aiLen >= 0 && aiLen <= m_iCapacity - m_iPosition; }

    int32_t m_iMode;
    int32_t m_iPosition = 0;
    uint8_t* m_pBuffer;
    int32_t m_iCapacity;
    bool m_bAllFitted = true;
};

template <class T>
void OPackSerializer::Number(T& arValue)
{
    static_assert(std::is_integral_v<T>, "account record numbers are integers");
    constexpr int32_t kSize = sizeof(T);
    if (!Fits(kSize)) {
        m_bAllFitted = false;
        return;
    }
    using U = std::make_unsigned_t<T>;
    uint8_t* p = m_pBuffer + m_iPosition;
    if (IsWrite()) {
        const auto v = static_cast<U>(arValue);
        for (int32_t i = 0; i < kSize; ++i) p[i] = uint8_t(v >> (8 * i));
    } else {
        U v = 0;
        for (int32_t i = 0; i < kSize; ++i) v = static_cast<U>(v | U(p[i]) << (8 * i));
        arValue = static_cast<T>(v);
    }
    m_iPosition += kSize;
}

template <class Count, class Entry>
void OPackSerializer::List(Count& arCount, std::vector<Entry>& arEntries)
{
    Number(arCount);
    size_t n = static_cast<size_t>(arCount);
    if (IsWrite()) {
        n = std::min(n, arEntries.size());
    } else {
        n = std::min(n, static_cast<size_t>(GetRemaining()) / Entry::MIN_WIRE_SIZE);
        try {
            arEntries.assign(n, Entry {});
        } catch (const std::bad_alloc&) {
            arEntries.clear();
            n = 0;
        }
    }
    for (size_t i = 0; i < n; ++i) arEntries[i].Code(*this);
}

// Packs a request record (its Code writes the id first): zeroes all
// aiCapacity bytes, then writes; the number of bytes written. apAllFitted,
// when given, tells whether every field fitted.
template <class Record>
int32_t OPackRecordInto(Record& arRecord, uint8_t* apBuffer, int32_t aiCapacity, bool* apAllFitted = nullptr)
{
    if (apBuffer != nullptr && aiCapacity > 0) std::memset(apBuffer, 0, static_cast<size_t>(aiCapacity));
    auto oSerializer = OPackSerializer::ForWrite(apBuffer, aiCapacity);
    arRecord.Code(oSerializer);
    if (apAllFitted != nullptr) *apAllFitted = oSerializer.AllFitted();
    return oSerializer.GetPosition();
}

// Reads a reply record out of received bytes into a record that starts
// zeroed; a field that could not be read keeps its zero. Always 1.
template <class Record>
int32_t OUnpackRecordFrom(Record& arRecord, const uint8_t* apData, int32_t aiLen)
{
    arRecord = Record {};
    auto oSerializer = OPackSerializer::ForRead(apData, aiLen);
    arRecord.Code(oSerializer);
    return 1;
}

// Copies the first min(N - 1, length) bytes of a text into a record's text
// field and terminates it: how senders cut their texts to the field.
template <size_t N>
void OCopyText(char (&aszField)[N], const char* apText)
{
    const size_t iLen = apText != nullptr ? strnlen(apText, N - 1) : 0;
    if (iLen > 0) std::memcpy(aszField, apText, iLen);
    aszField[iLen] = '\0';
}
