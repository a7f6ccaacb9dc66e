// A binary property list of arrays nested `levels` deep, written by hand from
// the format's layout (header, objects, offset table, trailer): libplist and
// plistutil write and read such a file recursively, so neither can make one
// deep enough to matter. Four-byte references and offsets; any depth that
// fits in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

inline std::vector<uint8_t> nestedBinaryPlist(uint32_t levels)
{
    const auto put = [](std::vector<uint8_t>& out, uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint32_t> offsets;
    offsets.reserve(levels);
    for (uint32_t i = 0; i < levels; ++i) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        if (i + 1 == levels) {
            out.push_back(0xA0);  // the innermost array, empty
        } else {
            out.push_back(0xA1);  // an array of one: the next level
            put(out, i + 1, 4);
        }
    }
    const uint64_t tableAt = out.size();
    for (uint32_t offset : offsets)
        put(out, offset, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);  // offset size
    out.push_back(4);  // reference size
    put(out, levels, 8);
    put(out, 0, 8);  // the top object
    put(out, tableAt, 8);
    return out;
}

} // namespace test_support
