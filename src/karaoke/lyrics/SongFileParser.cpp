/*
 * Builds display lines from tagged lyric text or lyric XML, with line times counted from the start
 * of the song and word times from the start of their line. Both parsers reset the start of
 * singing, filter lines through keeps as they go, and close gaps and overlaps between the
 * remaining lines with meet. parseWave relies on the start time the last parse left behind, so it
 * must run before another text is parsed. decodeLrc is separate: it unmasks bytes and touches none
 * of that state.
 */
#include "karaoke/lyrics/SongFileParser.h"

#include "karaoke/lyrics/CMyXml.h"
#include "karaoke/lyrics/LyricKeys.h"
#include "platform/Log.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Texts recorded covers put in their lyrics; never shown.
constexpr std::string_view kMarkerTexts[] = {"录制视频翻唱", "请上4836虚拟视频"};

bool isAsciiSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Length of the white space or line break character (ASCII or Unicode) that
// starts (or ends) s, 0 when there is none.
size_t spaceAt(std::string_view s, bool atEnd)
{
    static constexpr std::string_view kSpaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                   "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                                   "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
                                                   "\u3000"};
    if (s.empty())
        return 0;
    if (isAsciiSpace(static_cast<unsigned char>(atEnd ? s.back() : s.front())))
        return 1;
    // The result counts bytes, not characters: U+00A0 gives 2 and U+3000 gives 3, so trim cuts
    // whole characters.
    for (std::string_view space : kSpaces) {
        if (atEnd ? s.ends_with(space) : s.starts_with(space))
            return space.size();
    }
    return 0;
}

std::string_view trim(std::string_view s)
{
    while (size_t n = spaceAt(s, false))
        s.remove_prefix(n);
    while (size_t n = spaceAt(s, true))
        s.remove_suffix(n);
    return s;
}

// Empty pieces are kept and there is always at least one, so callers may read the first without a
// test: "a,,b" gives "a", "" and "b". The pieces point into text and are valid only as long as it
// is.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t begin = 0;
    for (;;) {
        const size_t at = text.find(separator, begin);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(begin));
            return pieces;
        }
        pieces.push_back(text.substr(begin, at - begin));
        begin = at + 1;
    }
}

bool endsInAsciiLetter(const std::string& word)
{
    if (word.empty())
        return false;
    const char c = word.back();
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

SongFileParser& SongFileParser::getInstance()
{
    static SongFileParser parser;
    return parser;
}

int32_t SongFileParser::intValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isAsciiSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at 2^31 after each digit keeps the next multiplication far inside 64
        // bits however many digits follow. The one above INT32_MAX lets "-2147483648" come out
        // exact; a positive value is cut back by the final clamp.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t SongFileParser::milliseconds(double seconds)
{
    const double ms = std::trunc(seconds * 1000.0);
    // NaN must go before the clamp, which would pass it on to a cast with no defined result.
    // Infinities and large values are held by the clamp: 1.2345 s gives 1234, 3000000 s gives
    // 2147483647.
    if (std::isnan(ms))
        return 0;
    return int32_t(std::clamp(ms, double(INT32_MIN), double(INT32_MAX)));
}

bool SongFileParser::keeps(const LrcLine& line) const
{
    return line.starttime >= m_startSingTime
        && std::find(std::begin(kMarkerTexts), std::end(kMarkerTexts), line.lineText) == std::end(kMarkerTexts);
}

// Line starts are left alone; only durations and word times change. A gap gives a negative over,
// which lengthens the line up to the next start without touching its words.
void SongFileParser::meet(std::vector<LrcLine>& lines)
{
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        LrcLine& line = lines[i];
        const LrcLine& next = lines[i + 1];
        const int64_t over = int64_t(line.starttime + line.lasttime - next.starttime);
        line.lasttime -= double(over);
        if (over < 1)
            continue;
        const size_t count = line.wordArray.size();
        // Example: a line at 1000 lasting 2000 before one at 2700 overruns by 300. Its three words
        // at 0, 600 and 1200 get a step of 100 and move to 0, 500 and 1000. The first two lose 100
        // each; the last is set to 700, so it ends exactly where the next line begins and takes up
        // any remainder of the division.
        const int64_t step = count ? over / int64_t(count) : 0;
        for (size_t j = 0; j < count; ++j) {
            LrcWord& word = line.wordArray[j];
            word.starttime -= double(int64_t(j) * step);
            if (j + 1 == count)
                word.lasttime = next.starttime - line.starttime - word.starttime;
            else
                word.lasttime -= double(step);
        }
    }
}

std::vector<LrcLine> SongFileParser::parseLrc(std::string_view text)
{
    // Cleared so that the start of an earlier text cannot filter this one. Zero also stands for a
    // start not yet known.
    m_startSingTime = 0;
    std::vector<LrcLine> lines;
    for (std::string_view raw : split(text, '\n')) {
        if (raw.find('[') == std::string_view::npos)
            continue;
        const std::string_view piece = trim(raw);
        if (piece.find('<') != std::string_view::npos) {
            const size_t close = piece.find(']');
            if (close == std::string_view::npos)
                continue;
            const std::string_view head = piece.substr(0, close + 1);
            // A head must hold a start between its first character and a comma.
            const size_t comma = head.find(',');
            if (comma == std::string_view::npos || comma == 0)
                continue;
            LrcLine line;
            line.singerType = 1;
            line.starttime = intValue(head.substr(1, comma - 1));
            // Without a start tag, or with one of 0, the first line's own start becomes the start
            // of singing, and keeps then drops later lines that begin before it.
            if (m_startSingTime == 0 && lines.empty())
                m_startSingTime = line.starttime;
            // The length leaves out the closing bracket: in "[1200,3400]" the comma is at 5 and
            // the size is 11, so the four characters 3400 are read.
            line.lasttime = intValue(head.substr(comma + 1, head.size() - comma - 2));
            const std::vector<std::string_view> runs = split(piece.substr(close + 1), '<');
            double lastWordTime = 0;
            // What precedes the first '<' belongs to no word and is skipped.
            // "<0,300,0>Hi<300,200,0>you" gives the runs "0,300,0>Hi" and "300,200,0>you"; the
            // third number of a tag is not used.
            for (size_t r = 1; r < runs.size(); ++r) {
                const size_t gt = runs[r].find('>');
                if (gt == std::string_view::npos) {
                    lastWordTime = 0;
                    continue;
                }
                LrcWord word;
                word.word = std::string(runs[r].substr(gt + 1));
                // Words in Latin letters would run together when joined into the line text;
                // Chinese characters need no gap.
                if (endsInAsciiLetter(word.word))
                    word.word += ' ';
                const std::vector<std::string_view> tag = split(runs[r].substr(0, gt), ',');
                word.starttime = intValue(tag[0]);
                word.lasttime = tag.size() > 1 ? intValue(tag[1]) : 0;
                lastWordTime = word.lasttime;
                line.lineText += word.word;
                line.wordArray.push_back(std::move(word));
            }
            if (line.lasttime == 0)
                line.lasttime = line.starttime + lastWordTime;
            if (keeps(line))
                lines.push_back(std::move(line));
        } else if (piece.find("start") != std::string_view::npos) {
            const size_t colon = piece.find(':');
            // In "[start:1500]" the number lies between the colon and the last character. It
            // affects only the lines after it: those already added are not filtered again.
            if (colon != std::string_view::npos && colon + 1 < piece.size())
                m_startSingTime = intValue(piece.substr(colon + 1, piece.size() - colon - 2));
        }
    }
    meet(lines);
    return lines;
}

std::optional<std::vector<LrcLine>> SongFileParser::parseXml(std::string_view xml)
{
    m_startSingTime = 0;
    CMyXml reader;
    if (!reader.LoadXml(std::string(xml).c_str())) {
        VLOG_WARN("LoadXml Failed");
        return std::nullopt;
    }
    std::vector<LrcLine> lines;
    // The part carries over: after a line marked 2, unmarked lines stay with part 2 until another
    // mark. An unknown mark gives that line part 1 without a label and leaves the carried part as
    // it was.
    int32_t part = 1;
    reader.SelectNodes("//lyric/line");
    for (auto* node = reader.NextNode(true); node; node = reader.NextNode(false)) {
        LrcLine line;
        line.singerType = 1;
        const std::string at = reader.GetNodeAttr("at");
        const char* label = nullptr;
        if (at.empty()) {
            line.singerType = part;
        } else if (at == "1") {
            line.singerType = part = 1;
            label = "男";
        } else if (at == "2") {
            line.singerType = part = 2;
            label = "女";
        } else if (at == "0") {
            line.singerType = part = 0;
            label = "合";
        }
        if (label) {
            line.wordArray.push_back(LrcWord{label, 0, 0});
            line.wordArray.push_back(LrcWord{"：", 0, 0});
            line.lineText = std::string(label) + "：";
        }
        int32_t first = -1;
        bool hasWords = false;
        int32_t lastEnd = 0;
        reader.SelectChildren("word");
        for (auto* child = reader.NextChild(true); child; child = reader.NextChild(false)) {
            const int32_t begin = milliseconds(std::strtod(reader.GetChildAttr("b").c_str(), nullptr));
            lastEnd = milliseconds(std::strtod(reader.GetChildAttr("e").c_str(), nullptr));
            // The first word's begin is the line's start, and word times are relative to it: words
            // at 12.5-13.0 and 13.0-13.75 s give a line at 12500 lasting 1250, with words at 0 for
            // 500 and at 500 for 750. Differences are formed in 64 bits, since two clamped times
            // can lie further apart than 32 bits hold.
            if (!hasWords)
                first = begin;
            hasWords = true;
            LrcWord word{reader.GetChildAttr("ly"), double(int64_t(begin) - first), double(int64_t(lastEnd) - begin)};
            line.lineText += word.word;
            line.wordArray.push_back(std::move(word));
        }
        line.starttime = first;
        line.lasttime = double(int64_t(lastEnd) - first);
        if (m_startSingTime == 0 && lines.empty())
            m_startSingTime = line.starttime;
        if (keeps(line))
            lines.push_back(std::move(line));
    }
    meet(lines);
    return lines;
}

int32_t SongFileParser::getLevelAtIndex(const std::vector<uint8_t>& data, int64_t index) const
{
    if (index < 0 || uint64_t(index) >= data.size())
        return 0;
    return byteToLevel(data[size_t(index)]);
}

std::vector<WaveWord> SongFileParser::parseWave(const std::vector<uint8_t>& data,
                                                const std::vector<LrcLine>& lines) const
{
    std::vector<WaveWord> words;
    const int64_t start = int64_t(m_startSingTime);
    for (const LrcLine& line : lines) {
        for (size_t j = 0; j < line.wordArray.size(); ++j) {
            const LrcWord& w = line.wordArray[j];
            // Words before the start of singing get no entry, so the result can be shorter than
            // the number of words.
            if (double(start) > w.starttime + line.starttime)
                continue;
            WaveWord wave;
            wave.starttime = w.starttime + line.starttime;
            wave.lasttime = j + 1 == line.wordArray.size() ? std::min(w.lasttime, 2000.0) : w.lasttime;
            wave.recordlevel = 0;
            // A word at 600 lasting 300 gives b = 11 and e = 15, five levels to average; one
            // lasting 60 gives b = e = 11 and takes that single level.
            const int64_t b = int64_t(wave.starttime / 60 + 1);
            const int64_t e = int64_t((wave.starttime + wave.lasttime) / 60);
            if (b < e) {
                // Indexes past the data read as 0: sum only those inside it.
                int64_t sum = 0;
                const int64_t last = std::min<int64_t>(e, int64_t(data.size()) - 1);
                for (int64_t i = std::max<int64_t>(b, 0); i <= last; ++i)
                    sum += getLevelAtIndex(data, i);
                // The divisor stays the full span, so indexes past the data count as 0: with 13
                // bytes only 11 and 12 add to the sum, yet it is divided by 5.
                wave.level = int32_t(sum / (e - b + 1));
            } else {
                wave.level = getLevelAtIndex(data, b);
            }
            words.push_back(wave);
        }
    }
    return words;
}

std::optional<std::string> SongFileParser::decodeLrc(const std::vector<uint8_t>& bytes) const
{
    const std::array<uint8_t, 16> table = LyricKeys::xorTable();
    std::string text(bytes.size(), '\0');
    // The mask repeats every 16 bytes, so bytes 0 and 16 share an entry. A wrong mask is noticed
    // only when the outcome is not valid UTF-8.
    for (size_t i = 0; i < bytes.size(); ++i)
        text[i] = char(bytes[i] ^ table[i % 16]);
    if (!platform::utf16::isValidUtf8(text))
        return std::nullopt;
    return text;
}
