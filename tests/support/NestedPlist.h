// A binary property list of arrays nested `levels` deep, written by hand from
// the format's layout (header, objects, offset table, trailer): libplist and
// plistutil write and read such a file recursively, so neither can make one
// deep enough to matter. Four-byte references and offsets; any depth that
// fits in memory.
#pragma once

#include <cstdint>
#include <string>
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

// A binary property list of `levels` arrays, each holding `width`
// references to the next one, the innermost `width` references to one text
// of `textBytes` letters: each object is written once and shared, so the
// file stays a few hundred bytes while the list it describes has
// width^levels texts.
inline std::vector<uint8_t> sharedBinaryPlist(uint32_t width, uint32_t levels, uint32_t textBytes = 0)
{
    const auto put = [](std::vector<uint8_t>& out, uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // A count in the marker's low bits, or after it when it does not fit.
    const auto marker = [&](std::vector<uint8_t>& out, uint8_t type, uint32_t n) {
        if (n < 15) {
            out.push_back(static_cast<uint8_t>(type << 4 | n));
        } else {
            out.push_back(static_cast<uint8_t>(type << 4 | 0x0F));
            out.push_back(0x12);  // a four-byte integer
            put(out, n, 4);
        }
    };
    std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < levels; ++i) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        marker(out, 0xA, width);
        for (uint32_t k = 0; k < width; ++k)
            put(out, i + 1, 4);
    }
    offsets.push_back(static_cast<uint32_t>(out.size()));
    marker(out, 0x5, textBytes);  // ASCII text
    out.insert(out.end(), textBytes, 'x');
    const uint64_t tableAt = out.size();
    for (uint32_t offset : offsets)
        put(out, offset, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);  // offset size
    out.push_back(4);  // reference size
    put(out, offsets.size(), 8);
    put(out, 0, 8);  // the top object
    put(out, tableAt, 8);
    return out;
}

// A binary property list of one array of `members` integers, 0 to
// members - 1, each an object of its own.
inline std::vector<uint8_t> longBinaryArray(uint32_t members)
{
    const auto put = [](std::vector<uint8_t>& out, uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    out.reserve(size_t(members) * 13 + 64);
    std::vector<uint32_t> offsets;
    offsets.reserve(size_t(members) + 1);
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out.push_back(0xAF);
    out.push_back(0x12);
    put(out, members, 4);
    for (uint32_t k = 0; k < members; ++k)
        put(out, k + 1, 4);
    for (uint32_t k = 0; k < members; ++k) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.push_back(0x12);  // a four-byte integer
        put(out, k, 4);
    }
    const uint64_t tableAt = out.size();
    for (uint32_t offset : offsets)
        put(out, offset, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);
    out.push_back(4);
    put(out, offsets.size(), 8);
    put(out, 0, 8);
    put(out, tableAt, 8);
    return out;
}

// An XML property list of arrays nested `levels` deep, each level written
// as `oneLevel` (its opening tag and whatever follows it), all closed at the
// end: with a closing tag hidden where libplist reads none, a count of tags
// that does not skip what the library skips sees no depth at all.
inline std::vector<uint8_t> nestedXmlPlist(uint32_t levels, const std::string& oneLevel = "<array>")
{
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    xml.reserve(levels * (oneLevel.size() + 8) + 64);
    for (uint32_t i = 0; i < levels; ++i)
        xml += oneLevel;
    for (uint32_t i = 0; i < levels; ++i)
        xml += "</array>";
    xml += "</plist>";
    return {xml.begin(), xml.end()};
}

// The shapes that hid 200,000 levels from the count: closings inside a
// processing instruction, a document type's internal subset or quotes, and
// a tag's quoted attribute.
inline const char* const kHiddenClosings[] = {
    "<array><?x </array>?>",
    "<array><?x \"?>\" </array>?>",
    "<array><!DOCTYPE x [</array>]>",
    "<array><!DOCTYPE x \"</array>\">",
    "<array a=\"x>y</array>\">",
};

} // namespace test_support
