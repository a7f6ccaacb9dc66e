// Builds PNG files chunk by chunk for the picture tests, which forge headers
// and ancillary chunks that no encoder would write. Test code only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace png_chunks {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Length, type, data and the CRC over type and data, as the format frames them.
inline void pngChunk(Bytes& out, const char* type, const Bytes& data)
{
    put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// The signature and the header chunk: width x height, its bit depth, colour
// type and interlace method, compression and filtering the only ones there are.
inline Bytes pngStart(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {depth, colourType, 0, 0, interlace});
    pngChunk(out, "IHDR", header);
    return out;
}

} // namespace png_chunks
