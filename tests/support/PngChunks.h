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

} // namespace png_chunks
