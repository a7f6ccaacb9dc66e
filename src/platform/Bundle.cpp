/*
 * Finds resource files in one folder and answers lookups from two tables, the Info dictionary and
 * the localized strings. A text lookup goes from localizedString() to loadTable(), which picks the
 * property-list or the text parser by the file's content; the text form is read by parseStrings()
 * through a StringsReader. One mutex guards the folder and both tables. A table is kept once
 * loaded, even when it came out empty, so later changes on disk are not seen.
 */
#include "platform/Bundle.h"

#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/Utf16.h"

#include <cctype>

namespace platform {
namespace {


// A cursor over text it does not own, so the text must outlive it. A failed token() may leave the
// cursor inside an entry, which is why parseStrings() stops at the first failure.
class StringsReader {
public:
    explicit StringsReader(std::string_view text) : m_text(text)
    {
        // A UTF-8 byte order mark is neither space nor part of a word, so left in place it would
        // end the parse at the first key.
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
    }

    void skipSpaceAndComments()
    {
        for (;;) {
            while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            // m_pos never passes the end of the text, so compare() does not throw; at the end it
            // sees an empty piece and matches neither mark.
            if (m_text.compare(m_pos, 2, "//") == 0) {
                auto end = m_text.find('\n', m_pos);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.compare(m_pos, 2, "/*") == 0) {
                auto end = m_text.find("*/", m_pos + 2);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 2;
            } else {
                return;
            }
        }
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    // Space and comments before c are consumed even when c is not there.
    bool expect(char c)
    {
        skipSpaceAndComments();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    std::optional<std::string> token()
    {
        skipSpaceAndComments();
        if (m_pos >= m_text.size())
            return std::nullopt;
        if (m_text[m_pos] != '"') {
            // Unquoted words are allowed for simple keys.
            size_t start = m_pos;
            while (m_pos < m_text.size()
                   && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'
                       || m_text[m_pos] == '.' || m_text[m_pos] == '-'))
                ++m_pos;
            if (start == m_pos)
                return std::nullopt;
            return std::string(m_text.substr(start, m_pos - start));
        }
        ++m_pos;
        std::string out;
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return std::nullopt;
            char e = m_text[m_pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'U':
            case 'u': {
                uint32_t cp = 0;
                int digits = 0;
                while (digits < 4 && m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos]))) {
                    char h = m_text[m_pos++];
                    cp = cp * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
                    ++digits;
                }
                if (digits == 0)
                    return std::nullopt;
                // A high surrogate followed by \uDC00..\uDFFF forms one code point.
                if (cp >= 0xD800 && cp < 0xDC00 && m_text.compare(m_pos, 2, "\\U") != 0
                    && m_text.compare(m_pos, 2, "\\u") != 0) {
                    cp = 0xFFFD;
                } else if (cp >= 0xD800 && cp < 0xDC00) {
                    size_t save = m_pos;
                    m_pos += 2;
                    uint32_t lo = 0;
                    int n = 0;
                    while (n < 4 && m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos]))) {
                        char h = m_text[m_pos++];
                        lo = lo * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
                        ++n;
                    }
                    if (n == 4 && lo >= 0xDC00 && lo < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else {
                        m_pos = save;
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    // A low surrogate with no high one before it is no character.
                    cp = 0xFFFD;
                }
                utf16::appendUtf8(out, cp);
                break;
            }
            default: out += e; break;
            }
        }
        return std::nullopt;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

std::unordered_map<std::string, std::string> loadTable(const std::filesystem::path& folder)
{
    auto bytes = files::readText(folder / "Localizable.strings");
    if (!bytes)
        return {};
    std::string_view text(*bytes);
    // The XML mark is searched for anywhere, because a declaration may stand before it.
    if (text.substr(0, 6) == "bplist" || text.find("<plist") != std::string_view::npos) {
        std::unordered_map<std::string, std::string> table;
        if (auto dict = PropertyList::parse(text); dict && dict->is_object()) {
            for (auto it = dict->begin(); it != dict->end(); ++it)
                if (it.value().is_string())
                    table.emplace(it.key(), it.value().get<std::string>());
        }
        return table;
    }
    return Bundle::parseStrings(text);
}

} // namespace

Bundle& Bundle::main()
{
    static Bundle bundle;
    return bundle;
}

Bundle::Bundle() = default;

Bundle::Bundle(std::filesystem::path folder) : m_folder(std::move(folder)) {}

// Call with m_lock held: the first call may fill m_folder. An empty folder given to the
// constructor resolves to the app's resources too.
const std::filesystem::path& Bundle::folderLocked() const
{
    if (m_folder.empty())
        m_folder = AppHome::resources();
    return m_folder;
}

std::filesystem::path Bundle::folder() const
{
    std::lock_guard lock(m_lock);
    return folderLocked();
}

// The reference outlives the lock; that holds because m_info is never assigned again once set.
const nlohmann::json& Bundle::infoDictionary()
{
    std::lock_guard lock(m_lock);
    if (!m_info) {
        auto dict = PropertyList::readFile(folderLocked() / "Info.plist");
        m_info = dict && dict->is_object() ? std::move(*dict) : nlohmann::json::object();
    }
    return *m_info;
}

// Takes ext with or without its dot: "png" and ".png" name the same file. Only folder() locks, so
// the disk is checked without the mutex.
std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view ext) const
{
    auto folder = this->folder();
    std::string file(name);
    if (!ext.empty()) {
        if (ext.front() != '.')
            file += '.';
        file += ext;
    }
    auto path = folder / file;
    std::error_code ec;
    // With ec, a file system error counts as a missing file instead of throwing.
    if (file.empty() || !std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

std::string Bundle::localizedString(std::string_view key, std::string_view defaultValue)
{
    // Held through the load, so threads asking at the same time parse the file once.
    std::lock_guard lock(m_lock);
    if (!m_strings)
        m_strings = loadTable(folderLocked());
    if (auto it = m_strings->find(std::string(key)); it != m_strings->end())
        return it->second;
    return std::string(defaultValue);
}

std::unordered_map<std::string, std::string> Bundle::parseStrings(std::string_view text)
{
    std::unordered_map<std::string, std::string> table;
    StringsReader in(text);
    for (;;) {
        in.skipSpaceAndComments();
        if (in.atEnd())
            break;
        auto key = in.token();
        if (!key)
            break;
        std::optional<std::string> value;
        if (in.expect('=')) {
            value = in.token();
            if (!value)
                break;
        } else {
            value = *key; // "key"; alone maps the key to itself
        }
        // An entry is stored only after its semicolon: "a" = "1"; "b" = "2" without a last one
        // keeps just a.
        if (!in.expect(';'))
            break;
        // For a repeated key the last value wins.
        table[*key] = *value;
    }
    return table;
}

} // namespace platform
