// A second, independent reading of a TrueType file for the text-measuring
// tests: advances, units per em and line metrics straight from the head,
// hhea, hmtx and cmap tables (first face of a collection, BMP characters only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class SfntReader {
public:
    explicit SfntReader(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), {});
        uint32_t face = 0;
        if (tag(0) == "ttcf")
            face = u32(12);
        uint16_t tables = u16(face + 4);
        for (uint16_t t = 0; t < tables; ++t) {
            uint32_t record = face + 12 + 16u * t;
            std::string name = tag(record);
            uint32_t offset = u32(record + 8);
            if (name == "head") m_head = offset;
            if (name == "hhea") m_hhea = offset;
            if (name == "hmtx") m_hmtx = offset;
            if (name == "cmap") m_cmap = offset;
            if (name == "kern") m_hasKern = true;
        }
        if (!m_head || !m_hhea || !m_hmtx || !m_cmap)
            throw std::runtime_error("not a TrueType face: " + path.string());
    }

    uint16_t unitsPerEm() const { return u16(*m_head + 18); }
    int ascender() const { return static_cast<int16_t>(u16(*m_hhea + 4)); }
    int descender() const { return static_cast<int16_t>(u16(*m_hhea + 6)); }
    int lineGap() const { return static_cast<int16_t>(u16(*m_hhea + 8)); }
    bool hasKernTable() const { return m_hasKern; }

    uint16_t advance(uint16_t glyph) const
    {
        uint16_t metrics = u16(*m_hhea + 34);
        uint16_t index = glyph < metrics ? glyph : static_cast<uint16_t>(metrics - 1);
        return u16(*m_hmtx + 4u * index);
    }

    // Glyph of a BMP character through the Windows Unicode format-4 subtable.
    uint16_t glyphOf(char16_t c) const
    {
        uint16_t count = u16(*m_cmap + 2);
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t record = *m_cmap + 4 + 8u * i;
            uint32_t sub = *m_cmap + u32(record + 4);
            if (u16(record) != 3 || u16(sub) != 4)
                continue;
            uint16_t segments = u16(sub + 6) / 2;
            uint32_t ends = sub + 14, starts = ends + 2u * segments + 2;
            uint32_t deltas = starts + 2u * segments, ranges = deltas + 2u * segments;
            for (uint16_t s = 0; s < segments; ++s) {
                if (c > u16(ends + 2u * s) || c < u16(starts + 2u * s))
                    continue;
                uint16_t range = u16(ranges + 2u * s);
                if (range == 0)
                    return static_cast<uint16_t>(c + u16(deltas + 2u * s));
                uint32_t at = ranges + 2u * s + range + 2u * (c - u16(starts + 2u * s));
                uint16_t glyph = u16(at);
                return glyph ? static_cast<uint16_t>(glyph + u16(deltas + 2u * s)) : 0;
            }
            return 0;
        }
        throw std::runtime_error("no format-4 Unicode cmap");
    }

    // Sum of the advances of a BMP text, in font units.
    long advanceOf(std::u16string_view text) const
    {
        long sum = 0;
        for (char16_t c : text)
            sum += advance(glyphOf(c));
        return sum;
    }

private:
    uint16_t u16(uint32_t at) const
    {
        check(at + 2);
        return static_cast<uint16_t>(m_bytes[at] << 8 | m_bytes[at + 1]);
    }
    uint32_t u32(uint32_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }
    std::string tag(uint32_t at) const
    {
        check(at + 4);
        return std::string(m_bytes.begin() + at, m_bytes.begin() + at + 4);
    }
    void check(uint32_t end) const
    {
        if (end > m_bytes.size())
            throw std::runtime_error("read past the end of the font file");
    }

    std::vector<uint8_t> m_bytes;
    std::optional<uint32_t> m_head, m_hhea, m_hmtx, m_cmap;
    bool m_hasKern = false;
};
