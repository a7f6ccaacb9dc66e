// Turns lyric texts into the lines the lyric view shows: the time-tagged
// lyric text, lyric XML, and the level track of a song's words; and reveals
// obfuscated lyric bytes. One shared instance whose only state is the time
// singing starts, set by every parse and read right after it. Main thread.
#pragma once

#include "karaoke/lyrics/LrcLine.h"
#include "karaoke/lyrics/WaveWord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SongFileParser {
public:
    static SongFileParser& getInstance();

    // Milliseconds from the start of the song.
    double startSingTime() const { return m_startSingTime; }
    void setStartSingTime(double milliseconds) { m_startSingTime = milliseconds; }

    // The lines of a time-tagged lyric text to display, consecutive lines
    // made to meet; the marker lines of recorded covers and lines before the
    // start of singing are left out.
    std::vector<LrcLine> parseLrc(std::string_view text);
    // The same from lyric XML, with the singer parts and their labels;
    // nothing when the text is not XML.
    std::optional<std::vector<LrcLine>> parseXml(std::string_view xml);
    // One level per word from the start of singing on, from level data that
    // holds one byte per 60 ms.
    std::vector<WaveWord> parseWave(const std::vector<uint8_t>& data, const std::vector<LrcLine>& lines) const;
    // byteToLevel of byte index; 0 past the data.
    int32_t getLevelAtIndex(const std::vector<uint8_t>& data, int64_t index) const;
    int32_t byteToLevel(uint8_t byte) const { return byte / 2; }
    // The bytes unmasked with the deployment's 16-byte table, as UTF-8;
    // nothing when they are not UTF-8.
    std::optional<std::string> decodeLrc(const std::vector<uint8_t>& bytes) const;

    // The decimal integer at the start of a text (white space skipped, an
    // optional sign; 0 without digits), held to 32 bits.
    static int32_t intValue(std::string_view text);
    // Milliseconds of a time in seconds, truncated toward zero and held to 32
    // bits (0 for no number).
    static int32_t milliseconds(double seconds);

private:
    SongFileParser() = default;
    // Whether a line with this start and text is shown.
    bool keeps(const LrcLine& line) const;
    // Each line but the last ends where the next begins; words of a line that
    // ran over move earlier in equal steps.
    static void meet(std::vector<LrcLine>& lines);

    double m_startSingTime = 0;
};
