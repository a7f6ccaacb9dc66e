/*
 * Converts Chinese text between simplified and traditional script, and offers small helpers for
 * face codes, tags, digests and key=value lines. Conversion has two ways: character tables worked
 * out from the GB and Big5 code sets, and unit maps made from the web client's paired lists. The
 * entry points that follow the app's setting read it under the web client's lock and then call one
 * of these; a setting other than the two scripts leaves the text alone. Tables are built on first
 * use and kept, so later calls just look units up.
 */
#include "foundation/VMStringCategory.h"

#include "foundation/GbBig5Convert.h"
#include "foundation/VMWebClientManager.h"
#include "platform/Bundle.h"
#include "platform/Percent.h"
#include "platform/PropertyList.h"
#include "platform/TextEncoding.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace VMStringCategory {
namespace {

constexpr char16_t kFirstHanZi = 0x4E00;
constexpr char16_t kLastHanZi = 0x9FA5;

bool isHanZiUnit(char16_t unit) { return unit >= kFirstHanZi && unit <= kLastHanZi; }

// Changes ASCII letters alone, so the bytes of multi-byte UTF-8 characters are compared exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

size_t findIgnoringCase(std::string_view haystack, std::string_view needle, size_t from)
{
    if (needle.empty() || needle.size() > haystack.size())
        return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i)
        if (equalsIgnoringCase(haystack.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

void replaceAllIgnoringCase(std::string& text, std::string_view search, std::string_view replacement)
{
    if (search.empty())
        return;
    std::string out;
    size_t from = 0;
    // Matches are sought in the unchanged text, not in the output, so a replacement holding the
    // search word is not replaced again: "aA" with "a" to "ab" gives "abab".
    for (size_t at = findIgnoringCase(text, search, 0); at != std::string::npos;
         at = findIgnoringCase(text, search, from)) {
        out.append(text, from, at - from);
        out.append(replacement);
        from = at + search.size();
    }
    if (from == 0)
        return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// What a character's two-byte code becomes in the other set: the code the
// table gives, read in that set; nothing when the table has no counterpart.
std::optional<std::string> gbCodeToBig5(std::string code, platform::encoding::Converter& big5ToUtf8)
{
    if (code.size() != 2)
        return std::nullopt;
    const auto lead = static_cast<unsigned char>(code[0]);
    const auto trail = static_cast<unsigned char>(code[1]);
    // A character coded outside these lead and trail ranges gets no counterpart and so stays as it
    // is in the result.
    if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
        return std::nullopt;
    // The table rewrites the two bytes in place, in this function's own copy; two blanks stand for
    // no counterpart.
    if (!ConvertGbToBig5(code.data()) || code == "  ")
        return std::nullopt;
    std::string decoded = big5ToUtf8.convert(code);
    if (decoded.empty())
        return std::nullopt;
    return decoded;
}

std::optional<std::string> big5CodeToGb(std::string code, platform::encoding::Converter& gbToUtf8)
{
    if (code.size() != 2)
        return std::nullopt;
    if (!ConvertBig5ToGb(code.data()) || code == "  ")
        return std::nullopt;
    std::string decoded = gbToUtf8.convert(code);
    if (decoded.empty())
        return std::nullopt;
    return decoded;
}

using CodeConverter = std::optional<std::string> (*)(std::string code, platform::encoding::Converter& targetToUtf8);

// The counterpart of every Han unit, found once by walking every two-byte code
// of the source set: a conversion then reads a table instead of opening
// converters per character.
class ScriptTable {
public:
    ScriptTable(const char* source, const char* target, CodeConverter convert)
    {
        platform::encoding::Converter decode("UTF-8", source), encode(source, "UTF-8"), targetToUtf8("UTF-8", target);
        // The walk tries 126 leads by 191 trails; codes that do not decode to exactly one Han unit
        // are passed over.
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
                const std::string character = decode.convert(code);
                const std::u16string unit = platform::utf16::toUtf16(character);
                if (unit.size() != 1 || !isHanZiUnit(unit[0]))
                    continue;
                // A character two codes decode to takes the one it encodes to.
                if (encode.convert(character) != code)
                    continue;
                const auto converted = convert(code, targetToUtf8);
                if (!converted)
                    continue;
                const std::u16string units = platform::utf16::toUtf16(*converted);
                // Zero marks an empty slot in the array, so a counterpart longer than one unit
                // goes to the map instead.
                if (units.size() == 1 && units[0] != 0)
                    m_single[unit[0] - kFirstHanZi] = units[0];
                else
                    m_longer.emplace(unit[0], units);
            }
        }
    }

    // Looks in the array, then in the map; a unit found in neither is copied unchanged.
    void append(std::u16string& out, char16_t unit) const
    {
        if (!isHanZiUnit(unit)) {
            out += unit;
        } else if (const char16_t single = m_single[unit - kFirstHanZi]) {
            out += single;
        } else if (auto longer = m_longer.find(unit); longer != m_longer.end()) {
            out += longer->second;
        } else {
            out += unit;
        }
    }

private:
    std::array<char16_t, kLastHanZi - kFirstHanZi + 1> m_single{};  // 0: no single-unit counterpart
    std::unordered_map<char16_t, std::u16string> m_longer;
};

const ScriptTable& gbToBig5Table()
{
    // Built by the first caller while others arriving meanwhile wait; afterwards it is only read,
    // so threads can share it.
    static const ScriptTable table("GB18030", "BIG5", gbCodeToBig5);
    return table;
}

const ScriptTable& big5ToGbTable()
{
    static const ScriptTable table("BIG5", "GB18030", big5CodeToGb);
    return table;
}

std::string convertByTables(std::string_view text, const ScriptTable& table)
{
    // Malformed text is answered as it came rather than with replacement characters.
    if (!platform::utf16::isValidUtf8(text))
        return std::string(text);
    const std::u16string units = platform::utf16::toUtf16(text);
    std::u16string out;
    out.reserve(units.size());
    // Units are converted one by one without regard to their neighbours. Surrogates lie outside
    // the Han range and pass through, so pairs stay whole.
    for (const char16_t unit : units)
        table.append(out, unit);
    return platform::utf16::fromUtf16(out);
}

// Every unit's replacement by the extended lists: the unit at the same place
// of the other list as its first place in this one; a place the other list
// lacks, and a unit not in the list, stay as they are.
std::vector<char16_t> listTable(const std::u16string& from, const std::u16string& to)
{
    // One entry for each possible char16_t value, so convertByLists can index with any unit
    // unchecked.
    std::vector<char16_t> table(0x10000);
    for (size_t unit = 0; unit < table.size(); ++unit)
        table[unit] = static_cast<char16_t>(unit);
    // Going backwards lets the first place win: from "ABA" to "xyz", A becomes z, then B becomes
    // y, then A becomes x. With "xy" the third place is lacking, so A first maps to itself and
    // then to x.
    for (size_t at = from.size(); at-- > 0;)
        table[from[at]] = at < to.size() ? to[at] : from[at];
    return table;
}

std::string convertByLists(std::string_view text, const std::vector<char16_t>& table)
{
    if (text.empty() || !platform::utf16::isValidUtf8(text))
        return std::string(text);
    std::u16string units = platform::utf16::toUtf16(text);
    for (char16_t& unit : units)
        unit = table[unit];
    return platform::utf16::fromUtf16(units);
}

std::string localizedScript()
{
    const auto value = platform::UserDefaults::standard().objectForKey("localizedString");
    return value.is_string() ? value.get<std::string>() : std::string();
}

} // namespace

std::string currentAppLocatiString(std::string_view text)
{
    auto& client = VMWebClientManager::defaultWebClient();
    // Held until the return, so the setting's read and the conversion, with the building of a
    // table on first use, run under one lock.
    std::lock_guard lock(client.localLock);
    const std::string script = localizedScript();
    if (script == "zh-Hans")
        return big5ToGb(text);
    if (script == "zh-Hant")
        return gbToBig5(text);
    return std::string(text);
}

std::string currentAppLocatiStringEXT(std::string_view text)
{
    auto& client = VMWebClientManager::defaultWebClient();
    std::lock_guard lock(client.localLock);
    const std::string script = localizedScript();
    if (script == "zh-Hans")
        return big5ToGbEXT(text);
    if (script == "zh-Hant")
        return gbToBig5EXT(text);
    return std::string(text);
}

std::string currentAppLocatiStringOfValue(const nlohmann::json& value)
{
    return value.is_string() ? currentAppLocatiString(value.get_ref<const std::string&>()) : std::string();
}

std::string currentAppLocatiStringEXTOfValue(const nlohmann::json& value)
{
    return value.is_string() ? currentAppLocatiStringEXT(value.get_ref<const std::string&>()) : std::string();
}

std::string big5ToGb(std::string_view text) { return convertByTables(text, big5ToGbTable()); }
std::string gbToBig5(std::string_view text) { return convertByTables(text, gbToBig5Table()); }

// The web client's lists are read once, when it is made; so are their tables.
std::string big5ToGbEXT(std::string_view text)
{
    const auto& client = VMWebClientManager::defaultWebClient();
    // Without both lists the table is not built, so its one-time construction is left for a call
    // that has them.
    if (!client.string_BIG5 || !client.string_GB)
        return std::string(text);
    static const std::vector<char16_t> table = listTable(*client.string_BIG5, *client.string_GB);
    return convertByLists(text, table);
}

std::string gbToBig5EXT(std::string_view text)
{
    const auto& client = VMWebClientManager::defaultWebClient();
    if (!client.string_GB || !client.string_BIG5)
        return std::string(text);
    static const std::vector<char16_t> table = listTable(*client.string_GB, *client.string_BIG5);
    return convertByLists(text, table);
}

bool onlyHanZi(std::string_view text)
{
    // Tests for exactly one unit: "中" is true, "中文" and an empty text are false, and so is a Han
    // character outside the basic plane, which takes two units.
    const std::u16string units = platform::utf16::toUtf16(text);
    return units.size() == 1 && isHanZiUnit(units[0]);
}

std::string deleteChatFaceString(std::string_view text)
{
    std::vector<std::string> codes;
    if (const auto path = platform::Bundle::main().pathForResource("VMChatFaceList", "plist")) {
        const auto faces = platform::PropertyList::readFile(*path);
        if (faces && faces->is_object())
            for (const auto& [picture, code] : faces->items())
                if (code.is_string() && !code.get_ref<const std::string&>().empty())
                    codes.push_back(code.get<std::string>());
    }
    // A longer code may hold a shorter one ("/ab" and "/a"): take it whole first.
    std::stable_sort(codes.begin(), codes.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::string out(text);
    for (const auto& code : codes) {
        // Empty codes were left out above because they would be found at the same place without
        // end. The search resumes at the cut, so "/a/a" loses both its codes.
        for (size_t at = out.find(code); at != std::string::npos; at = out.find(code, at))
            out.erase(at, code.size());
    }
    return out;
}

std::string flattenHTML(std::string_view text)
{
    // Tags are found in the original while the copy shrinks, so positions stay valid.
    std::string copy(text);
    size_t position = 0;
    while (position < text.size()) {
        size_t open = text.find('<', position);
        if (open == std::string_view::npos)
            break;
        const size_t close = text.find('>', open);
        if (close == std::string_view::npos)
            break;
        // The tag begins at the last "<" before its ">": "x < y <i>" loses only "<i>".
        open = text.rfind('<', close);
        const std::string_view tag = text.substr(open, close - open);
        // Takes out every occurrence of this tag at once, whatever its case, so meeting the same
        // tag again later finds nothing left to remove.
        replaceAllIgnoringCase(copy, std::string(tag) + ">", "");
        // Resumes on the ">" itself, which lies after the "<" just found, so each round moves
        // forward and the loop ends.
        position = close;
    }
    // These two entities are dropped, not decoded: "a&gt;b" becomes "ab". Others stay.
    replaceAllIgnoringCase(copy, "&nbsp;", "");
    replaceAllIgnoringCase(copy, "&gt;", "");
    return copy;
}

std::string replaceAllString(std::string_view text, std::string_view search, std::string_view replacement)
{
    std::string copy(text);
    replaceAllIgnoringCase(copy, search, replacement);
    return copy;
}

std::string MD5(std::string_view text)
{
    // Hashes up to the first zero byte, as a C string would be read; without one, find gives npos
    // and min keeps the full size.
    const size_t length = std::min(text.size(), text.find('\0'));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(text.data(), length, digest, &digestLength, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // High half first: byte 0x0a gives "0a", so leading zeros are kept and MD5's 16 bytes make 32
    // digits.
    for (unsigned int i = 0; i < digestLength; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string encodeURL(std::string_view text)
{
    if (!platform::utf16::isValidUtf8(text))
        return {};
    return platform::percentEscape(text, platform::kPercentKeepNone);
}

std::map<std::string, std::string> keyValues(std::string_view text)
{
    std::map<std::string, std::string> result;
    std::optional<std::string> currentKey;
    auto takeLine = [&](std::string_view line) {
        // The first "=" splits, so "a=b=c" gives key "a" and value "b=c"; a repeated key takes the
        // later value, and lines that follow join that one.
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            std::string key(line.substr(0, equals));
            result[key] = std::string(line.substr(equals + 1));
            currentKey = std::move(key);
            return;
        }
        // A line without "=" continues the last value: the lines "a=1", "x" and "b=2" give "a" a
        // value of two lines, "1" and "x". Before any key it is dropped.
        if (currentKey) {
            auto it = result.find(*currentKey);
            if (it != result.end()) {
                it->second += '\n';
                it->second += line;
            }
        }
    };
    size_t from = 0;
    for (size_t newline = text.find('\n'); newline != std::string_view::npos; newline = text.find('\n', from)) {
        takeLine(text.substr(from, newline - from));
        from = newline + 1;
    }
    if (from < text.size())
        takeLine(text.substr(from));
    return result;
}

std::optional<std::string> photoStringBySizeString(std::string_view text, std::string_view sizeSuffix)
{
    const size_t slash = text.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = text.rfind('.');
    // The dot must lie in the last path part, with a name before it and an extension after it;
    // "a.b/c", ".png" and "photo." all answer nothing.
    if (dot == std::string_view::npos || dot < nameStart || dot + 1 >= text.size() || dot == nameStart)
        return std::nullopt;
    const std::string_view extension = text.substr(dot + 1);
    // "pics/1.jpg" with "_s" becomes "pics/1_s.jpg".
    std::string out(text.substr(0, dot));
    out += sizeSuffix;
    out += '.';
    out += extension;
    return out;
}

} // namespace VMStringCategory
