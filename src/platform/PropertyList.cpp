#include "platform/PropertyList.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RefusalLog.h"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Seconds between 1970-01-01 and 2001-01-01, the property-list date origin.
constexpr double kPlistEpochOffset = 978307200.0;
// Deeper nesting is refused, so a hostile file cannot exhaust the stack.
constexpr int kMaxDepth = 256;

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Archives carry receipts of kilobytes each, thousands to a file: both
// directions write through a pointer into storage sized once, where a call a
// character was most of the time an older file of them took to read.
std::string base64Encode(std::span<const uint8_t> in)
{
    std::string out((in.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    const uint8_t* p = in.data();
    const uint8_t* const whole = p + in.size() / 3 * 3;
    for (; p != whole; p += 3) {
        const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = kBase64[(v >> 6) & 63];
        o[3] = kBase64[v & 63];
        o += 4;
    }
    const size_t rest = in.size() % 3;
    if (rest != 0) {
        const uint32_t v = (uint32_t(p[0]) << 16) | (rest == 2 ? uint32_t(p[1]) << 8 : 0);
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        if (rest == 2)
            o[2] = kBase64[(v >> 6) & 63];
    }
    return out;
}

// -1 for a character that may sit between groups ('=', white space), -2 for
// one that is not base64 at all.
constexpr std::array<int8_t, 256> kBase64Values = [] {
    std::array<int8_t, 256> values{};
    values.fill(-2);
    for (int i = 0; i < 64; ++i)
        values[static_cast<uint8_t>(kBase64[i])] = static_cast<int8_t>(i);
    for (const char skipped : {'=', '\n', '\r', ' ', '\t'})
        values[static_cast<uint8_t>(skipped)] = -1;
    return values;
}();

std::optional<std::vector<uint8_t>> base64Decode(std::string_view in)
{
    std::vector<uint8_t> out(in.size() / 4 * 3 + 3);
    uint8_t* o = out.data();
    const int8_t* const values = kBase64Values.data();
    uint32_t acc = 0;
    int bits = 0;
    for (const char* p = in.data(), *const end = p + in.size(); p != end; ++p) {
        const int v = values[static_cast<uint8_t>(*p)];
        if (v == -1)
            continue;
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *o++ = static_cast<uint8_t>(acc >> bits);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

uint64_t readBigEndian(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist aborts the process when asked for a key whose UTF-16 form held
// U+0000 (its text and length then disagree). Such a file is refused before
// it reaches the library; everything else malformed is left to its checks.
bool binaryHasNulInUtf16Text(std::span<const uint8_t> b)
{
    const size_t size = b.size();
    if (size < 8 + 32)
        return false;
    const uint8_t* trailer = b.data() + size - 32;
    const size_t offsetSize = trailer[6];
    const uint64_t count = readBigEndian(trailer + 8, 8);
    const uint64_t tableAt = readBigEndian(trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || tableAt >= size - 32
        || count > (size - 32 - tableAt) / offsetSize)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = readBigEndian(b.data() + tableAt + i * offsetSize, offsetSize);
        if (at >= size || (b[at] & 0xF0) != 0x60)
            continue;
        uint64_t units = b[at] & 0x0F;
        uint64_t pos = at + 1;
        if (units == 0x0F) {
            if (pos >= size || (b[pos] & 0xF0) != 0x10)
                continue;
            size_t width = size_t(1) << (b[pos] & 0x0F);
            if (width > 8 || pos + 1 + width > size)
                continue;
            units = readBigEndian(b.data() + pos + 1, width);
            pos += 1 + width;
        }
        if (units > (size - pos) / 2)
            continue;
        for (uint64_t u = 0; u < units; ++u)
            if (b[pos + 2 * u] == 0 && b[pos + 2 * u + 1] == 0)
                return true;
    }
    return false;
}

// libplist builds and frees its tree recursively (and reads a binary file
// recursively too), so nesting is measured on the bytes before the library
// sees them: a file deeper than the tree we accept never reaches it. Both
// scans are linear in the input; levels are counted from the root, which is
// level 1, as toJson counts from depth 0.
constexpr uint64_t kMaxLevels = kMaxDepth + 1;

// libplist reads a binary file by building a node each time an object is
// reached: an object that several containers hold is copied for each, so a
// few hundred bytes of arrays that each hold the next one many times over
// became gigabytes. What it would build is measured on the bytes first (see
// PropertyList::kMaxExpandedBytes), a shared object counted each time it is
// reached, and a file past the bound never reaches the library.
// TooDeep and TooLarge are the bounds' refusals; Refused, a file no bound
// is needed to refuse (one that holds itself, markup the nesting count cannot
// follow).
enum class Verdict { Within, Refused, TooDeep, TooLarge };

Verdict binaryWithinLimits(std::span<const uint8_t> b)
{
    const size_t size = b.size();
    if (size < 8 + 32)
        return Verdict::Within; // too short to hold a container: the library refuses it
    const uint8_t* trailer = b.data() + size - 32;
    const size_t offsetSize = trailer[6];
    const size_t refSize = trailer[7];
    const uint64_t count = readBigEndian(trailer + 8, 8);
    const uint64_t top = readBigEndian(trailer + 16, 8);
    const uint64_t tableAt = readBigEndian(trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || tableAt >= size - 32
        || count > (size - 32 - tableAt) / offsetSize || top >= count)
        return Verdict::Within; // malformed: left to the library's own checks, which refuse it before recursing

    const auto offsetOf = [&](uint64_t i) { return readBigEndian(b.data() + tableAt + i * offsetSize, offsetSize); };
    // An object's marker, and the count its low bits (or the integer after
    // them) give; `at` is left where what it counts begins.
    struct Head {
        unsigned type = 0;
        uint64_t n = 0;
        uint64_t at = 0;
        bool sound = false;
    };
    const auto headOf = [&](uint64_t object) -> Head {
        const uint64_t at = offsetOf(object);
        if (at >= size)
            return {};
        Head head{unsigned(b[at] >> 4), uint64_t(b[at] & 0x0F), at + 1, true};
        const bool counted = head.type >= 0x4 && head.type <= 0xD && head.type != 0x8;
        if (head.n == 0x0F && counted) {
            if (head.at >= size || (b[head.at] & 0xF0) != 0x10)
                return {};
            const size_t width = size_t(1) << (b[head.at] & 0x0F);
            if (width > 8 || head.at + 1 + width > size)
                return {};
            head.n = readBigEndian(b.data() + head.at + 1, width);
            head.at += 1 + width;
        }
        return head;
    };
    // The references of a container object: where they start and how many.
    struct Refs {
        uint64_t at = 0;
        uint64_t n = 0;
    };
    const auto refsOf = [&](const Head& head) -> Refs {
        if (!head.sound || (head.type != 0xA && head.type != 0xC && head.type != 0xD))
            return {};
        const uint64_t pairs = head.type == 0xD ? 2 : 1;
        if (head.n > (size - head.at) / refSize / pairs)
            return {};
        return {head.at, head.n * pairs};
    };
    // What one node copies: its text or data (UTF-16 text becomes up to
    // three bytes of UTF-8 a unit). A length past the file is the
    // library's to refuse; it is counted as the file's size.
    const auto ownBytes = [&](const Head& head) -> uint64_t {
        if (!head.sound)
            return PropertyList::kNodeBytes;
        const uint64_t n = std::min<uint64_t>(head.n, size);
        switch (head.type) {
        case 0x4: // data
        case 0x5: // ASCII text
        case 0x7: // UTF-8 text
            return PropertyList::kNodeBytes + n;
        case 0x6: // UTF-16 text
            return PropertyList::kNodeBytes + 3 * n;
        default:
            return PropertyList::kNodeBytes;
        }
    };

    // Depth-first from the top object, each object's height and expanded
    // size worked out once (a shared object is not walked again, only
    // counted again), a cycle refused.
    constexpr uint32_t kOnPath = UINT32_MAX;
    std::vector<uint32_t> height(count, 0);
    std::vector<uint64_t> expanded(count, 0);
    struct Frame {
        uint64_t object;
        Refs refs;
        uint64_t next = 0;
        uint32_t tallest = 0;
        uint64_t bytes = 0; // its own and its members' so far
    };
    const auto enter = [&](uint64_t object) {
        const Head head = headOf(object);
        height[object] = kOnPath;
        return Frame{object, refsOf(head), 0, 0, ownBytes(head)};
    };
    std::vector<Frame> path;
    path.push_back(enter(top));
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.refs.n) {
            const uint32_t own = frame.tallest + 1;
            height[frame.object] = own;
            expanded[frame.object] = frame.bytes;
            if (frame.bytes > PropertyList::kMaxExpandedBytes)
                return Verdict::TooLarge;
            path.pop_back();
            if (!path.empty()) {
                path.back().tallest = std::max(path.back().tallest, own);
                path.back().bytes += frame.bytes;
                if (path.back().bytes > PropertyList::kMaxExpandedBytes)
                    return Verdict::TooLarge;
            }
            continue;
        }
        const uint64_t child = readBigEndian(b.data() + frame.refs.at + frame.next * refSize, refSize);
        ++frame.next;
        if (child >= count)
            return Verdict::Within; // a dangling reference: the library refuses the file
        if (height[child] == kOnPath)
            return Verdict::Refused;
        if (height[child] != 0) {
            frame.tallest = std::max(frame.tallest, height[child]);
            frame.bytes += expanded[child];
            if (frame.bytes > PropertyList::kMaxExpandedBytes)
                return Verdict::TooLarge;
            continue;
        }
        if (path.size() >= kMaxLevels)
            return Verdict::TooDeep;
        path.push_back(enter(child));
    }
    return Verdict::Within;
}

// Where libplist's search for `end` from `from` stops: it steps over text in
// double quotes (single ones are stepped over too, which can only make the
// span longer); npos when the end never comes before `limit`.
size_t endOutsideQuotes(std::string_view text, size_t from, std::string_view end,
                        size_t limit = std::string_view::npos)
{
    limit = std::min(limit, text.size());
    for (size_t at = from; at < limit; ++at) {
        const char c = text[at];
        if (c == '"' || c == '\'') {
            at = text.find(c, at + 1);
            if (at == std::string_view::npos || at >= limit)
                return std::string_view::npos;
        } else if (text.substr(at).starts_with(end)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Counts nesting as libplist reads the markup: a comment ends at its first
// "-->" and a CDATA section at its first "]]>", exactly as there; a
// processing instruction, a document type (with its internal subset) and a
// tag end past what they quote. Markup inside any of those three is read by
// neither, yet it could move a count one way and the library the other, so a
// document holding any is refused: the files the client writes never do.
Verdict xmlNestingWithinLimit(std::string_view text)
{
    uint64_t levels = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
            at = text.find(rest[2] == '-' ? "-->" : "]]>", at);
            if (at == std::string_view::npos)
                return Verdict::Refused;
            continue;
        }
        size_t close = std::string_view::npos;
        if (rest.starts_with("<?")) {
            close = endOutsideQuotes(text, at + 2, "?>");
        } else if (rest.starts_with("<!DOCTYPE")) {
            close = endOutsideQuotes(text, at, ">");
            const size_t subset = endOutsideQuotes(text, at, "[", close);
            if (subset != std::string_view::npos)
                close = endOutsideQuotes(text, subset, "]>");
        } else if (rest.starts_with("<!")) {
            return Verdict::Refused; // no other declaration is read by the library either
        } else {
            close = endOutsideQuotes(text, at, ">");
        }
        if (close == std::string_view::npos || text.substr(at + 1, close - at - 1).find('<') != std::string_view::npos)
            return Verdict::Refused;
        if (rest.starts_with("<array") || rest.starts_with("<dict")) {
            if (text[close - 1] != '/' && ++levels > kMaxLevels)
                return Verdict::TooDeep;
        } else if (rest.starts_with("</array") || rest.starts_with("</dict")) {
            if (levels > 0)
                --levels;
        }
        at = close;
    }
    return Verdict::Within;
}

bool isTagged(const nlohmann::json& v, const char* tag)
{
    return v.is_object() && v.size() == 1 && v.contains(tag);
}

// `tooDeep` is set when a value lies deeper than a value may: the tag count
// before the library read the text counts containers only, so a value inside
// the deepest container it let through is refused here, and told as deep.
std::optional<nlohmann::json> toJson(plist_t node, int depth, bool& tooDeep)
{
    if (depth > kMaxDepth)
        tooDeep = true;
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return nlohmann::json(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return nlohmann::json(static_cast<int64_t>(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return nlohmann::json(d);
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        return nlohmann::json(s ? std::string(s, len) : std::string());
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(p), p ? len : 0);
        return PropertyList::makeData(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return nlohmann::json{{"$date", sec + usec / 1e6 + kPlistEpochOffset}};
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return nlohmann::json{{"$uid", v}};
    }
    case PLIST_ARRAY: {
        // In one pass: fetching member i walks from the first in an array
        // libplist read, which made a long array cost the square of its
        // length.
        auto out = nlohmann::json::array();
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        if (!it)
            return std::nullopt;
        const std::unique_ptr<void, decltype(&std::free)> iterOwner(it, &std::free);
        for (;;) {
            plist_t member = nullptr;
            plist_array_next_item(node, it, &member);
            if (!member)
                break;
            auto item = toJson(member, depth + 1, tooDeep);
            if (!item)
                return std::nullopt;
            out.push_back(std::move(*item));
        }
        return out;
    }
    case PLIST_DICT: {
        auto out = nlohmann::json::object();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return out;
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            std::string k = key;
            std::free(key);
            auto item = toJson(value, depth + 1, tooDeep);
            if (!item) {
                ok = false;
                break;
            }
            out[k] = std::move(*item);
        }
        std::free(it);
        if (!ok)
            return std::nullopt;
        return out;
    }
    default:
        return std::nullopt;
    }
}

// What the reader's count of a text's bytes comes to once libplist has
// written it: ASCII as it is, anything else as UTF-16 units, which the
// reader counts three bytes each.
uint64_t writtenTextBytes(const std::string& text)
{
    uint64_t units = 0;
    bool ascii = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        ascii = ascii && byte < 0x80;
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1; // past U+FFFF: a surrogate pair
    }
    return ascii ? text.size() : 3 * units;
}

// What the binary form of a value expands to, as binaryWithinLimits counts
// it, worked out on the value before anything is built: every node once for
// each place it stands (what the writer shares, the reader copies). Stops
// counting past the bound.
uint64_t expandedBytes(const nlohmann::json& v)
{
    uint64_t bytes = PropertyList::kNodeBytes;
    switch (v.type()) {
    case nlohmann::json::value_t::string:
        return bytes + writtenTextBytes(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
        for (const auto& item : v) {
            bytes += expandedBytes(item);
            if (bytes > PropertyList::kMaxExpandedBytes)
                break;
        }
        return bytes;
    case nlohmann::json::value_t::object:
        if (isTagged(v, "$date"))
            return bytes;
        if (isTagged(v, "$data")) {
            const auto& text = v["$data"];
            if (!text.is_string())
                return bytes;
            const std::string& base64 = text.get_ref<const std::string&>();
            const size_t padding = base64.ends_with("==") ? 2 : base64.ends_with("=") ? 1 : 0;
            return bytes + base64.size() / 4 * 3 - std::min(padding, base64.size() / 4 * 3);
        }
        for (auto it = v.begin(); it != v.end(); ++it) {
            bytes += PropertyList::kNodeBytes + writtenTextBytes(it.key()) + expandedBytes(it.value());
            if (bytes > PropertyList::kMaxExpandedBytes)
                break;
        }
        return bytes;
    default:
        return bytes;
    }
}

plist_t fromJson(const nlohmann::json& v, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (v.type()) {
    case nlohmann::json::value_t::boolean:
        return plist_new_bool(v.get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::number_integer:
        return plist_new_uint(static_cast<uint64_t>(v.get<int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
        return plist_new_uint(v.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
        return plist_new_real(v.get<double>());
    case nlohmann::json::value_t::string:
        return plist_new_string(v.get_ref<const std::string&>().c_str());
    case nlohmann::json::value_t::array: {
        PlistPtr arr(plist_new_array());
        for (const auto& item : v) {
            plist_t child = fromJson(item, depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(arr.get(), child);
        }
        return arr.release();
    }
    case nlohmann::json::value_t::object: {
        if (isTagged(v, "$date")) {
            if (!v["$date"].is_number())
                return nullptr;
            double rel = v["$date"].get<double>() - kPlistEpochOffset;
            double whole = std::floor(rel);
            if (!std::isfinite(rel) || whole < std::numeric_limits<int32_t>::min()
                || whole > std::numeric_limits<int32_t>::max())
                return nullptr;
            auto usec = static_cast<int32_t>(std::lround((rel - whole) * 1e6));
            auto sec = static_cast<int32_t>(whole);
            if (usec >= 1000000)
                usec = 999999;
            return plist_new_date(sec, usec);
        }
        if (isTagged(v, "$data")) {
            auto bytes = PropertyList::dataValue(v);
            if (!bytes)
                return nullptr;
            return plist_new_data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        }
        PlistPtr dict(plist_new_dict());
        for (auto it = v.begin(); it != v.end(); ++it) {
            plist_t child = fromJson(it.value(), depth + 1);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().c_str(), child);
        }
        return dict.release();
    }
    default:
        return nullptr; // null, binary, discarded
    }
}

} // namespace

namespace {

// A file is refused at each save while it stays past the bound: told once
// for each path (bytes asked for with no file, at each refusal).
void logRefusedWrite(const std::filesystem::path& path)
{
    static RefusalLog refusals;
    if (!path.empty() && !refusals.firstRefusalOf(std::string_view(path.native())))
        return;
    VLOG_WARN("%s would expand past %llu bytes, more than it may be read back: not written",
              path.empty() ? "a property list" : path.c_str(),
              static_cast<unsigned long long>(PropertyList::kMaxExpandedBytes));
}

// The bytes of the value, refused (and logged, see logRefusedWrite) when
// they would not be read back; `path` names the file they are for.
std::optional<std::vector<uint8_t>> serialized(const nlohmann::json& value, PropertyList::Format fmt,
                                               const std::filesystem::path& path)
{
    using Format = PropertyList::Format;
    // What would not be read back is not written: the caller keeps what it
    // had. Counted on the value first, so that a list far past the bound
    // costs no building.
    if (fmt == Format::Binary && expandedBytes(value) > PropertyList::kMaxExpandedBytes) {
        logRefusedWrite(path);
        return std::nullopt;
    }
    PlistPtr root(fromJson(value, 0));
    if (!root)
        return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    if (fmt == Format::Binary)
        plist_to_bin(root.get(), &out, &length);
    else
        plist_to_xml(root.get(), &out, &length);
    if (!out)
        return std::nullopt;
    std::vector<uint8_t> bytes(out, out + length);
    std::free(out);
    if (fmt == Format::Binary && binaryWithinLimits(bytes) == Verdict::TooLarge) {
        logRefusedWrite(path);
        return std::nullopt;
    }
    return bytes;
}

// The value of the bytes; nothing when they are no property list, and then
// verdict says whether it was for a bound.
std::optional<nlohmann::json> parsed(std::span<const uint8_t> bytes, Verdict& verdict)
{
    verdict = Verdict::Within;
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    auto size = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(data, size)) {
        if (binaryHasNulInUtf16Text(bytes))
            return std::nullopt;
        verdict = binaryWithinLimits(bytes);
        if (verdict != Verdict::Within)
            return std::nullopt;
        plist_from_bin(data, size, &root);
    } else {
        verdict = xmlNestingWithinLimit(std::string_view(data, size));
        if (verdict != Verdict::Within)
            return std::nullopt;
        plist_from_xml(data, size, &root);
    }
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    bool tooDeep = false;
    auto value = toJson(root, 0, tooDeep);
    if (!value && tooDeep)
        verdict = Verdict::TooDeep;
    return value;
}

// A refusal at a bound is logged once for each distinct file: settings and
// archives are read again at each launch, and a file past a bound stays so.
// `source` names the file when there is one.
void logReadRefusal(Verdict verdict, std::span<const uint8_t> bytes, const std::string& source)
{
    static RefusalLog refusals;
    if ((verdict != Verdict::TooDeep && verdict != Verdict::TooLarge) || !refusals.toTell(bytes))
        return;
    const std::string what = source.empty() ? "a property list" : source;
    if (verdict == Verdict::TooDeep)
        VLOG_WARN("%s (%zu bytes) is nested past %llu levels, deeper than a property list may be read: not read",
                  what.c_str(), bytes.size(), static_cast<unsigned long long>(kMaxLevels));
    else
        VLOG_WARN("%s (%zu bytes) expands past %llu bytes, more than a property list may: not read", what.c_str(),
                  bytes.size(), static_cast<unsigned long long>(PropertyList::kMaxExpandedBytes));
}

} // namespace

std::optional<nlohmann::json> PropertyList::parse(std::span<const uint8_t> bytes)
{
    Verdict verdict = Verdict::Within;
    auto value = parsed(bytes, verdict);
    logReadRefusal(verdict, bytes, {});
    return value;
}

std::optional<nlohmann::json> PropertyList::parse(std::string_view bytes)
{
    return parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<nlohmann::json> PropertyList::readFile(const std::filesystem::path& path, bool* tooLarge,
                                                    int* readError)
{
    if (tooLarge)
        *tooLarge = false;
    auto bytes = files::read(path, readError);
    if (!bytes)
        return std::nullopt;
    Verdict verdict = Verdict::Within;
    const std::span<const uint8_t> read(*bytes);
    auto value = parsed(read, verdict);
    if (tooLarge && verdict == Verdict::TooLarge)
        *tooLarge = true;
    else
        logReadRefusal(verdict, read, path.string());
    return value;
}

std::optional<std::vector<uint8_t>> PropertyList::serialize(const nlohmann::json& value, Format fmt)
{
    return serialized(value, fmt, {});
}


bool PropertyList::writeFile(const std::filesystem::path& path, const nlohmann::json& value, Format fmt, unsigned mode)
{
    auto bytes = serialized(value, fmt, path);
    return bytes && files::writeAtomic(path, std::span<const uint8_t>(*bytes), mode);
}

nlohmann::json PropertyList::makeDate(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    double secs = duration_cast<microseconds>(when.time_since_epoch()).count() / 1e6;
    return nlohmann::json{{"$date", secs}};
}

bool PropertyList::isDate(const nlohmann::json& value)
{
    return isTagged(value, "$date") && value["$date"].is_number();
}

std::optional<std::chrono::system_clock::time_point> PropertyList::dateValue(const nlohmann::json& value)
{
    using namespace std::chrono;
    if (!isDate(value))
        return std::nullopt;
    double secs = value["$date"].get<double>();
    if (!std::isfinite(secs))
        return std::nullopt;
    auto micros = static_cast<int64_t>(std::llround(secs * 1e6));
    return system_clock::time_point(duration_cast<system_clock::duration>(microseconds(micros)));
}

nlohmann::json PropertyList::makeData(std::span<const uint8_t> bytes)
{
    return nlohmann::json{{"$data", base64Encode(bytes)}};
}

bool PropertyList::isData(const nlohmann::json& value)
{
    return isTagged(value, "$data") && value["$data"].is_string();
}

std::optional<std::vector<uint8_t>> PropertyList::dataValue(const nlohmann::json& value)
{
    if (!isData(value))
        return std::nullopt;
    return base64Decode(value["$data"].get_ref<const std::string&>());
}

} // namespace platform
