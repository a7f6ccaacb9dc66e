#include "karaoke/lyrics/SongDownloadManager.h"

#include "karaoke/engine/CSongStage.h"
#include "karaoke/lyrics/CMyXml.h"
#include "karaoke/lyrics/DES.h"
#include "karaoke/lyrics/LyricKeys.h"
#include "karaoke/lyrics/SongFileParser.h"
#include "platform/Files.h"
#include "platform/TextEncoding.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Paths longer than this are refused, as the fixed path buffer of the file
// format's first readers could not hold them.
constexpr size_t kMaxPathBytes = 199;
// The document read is held to this size, its terminating NUL included.
constexpr size_t kMaxDocumentBytes = 100000;
// The deciphered text's first bytes are replaced by this prefix, which opens
// the root element the text closes.
constexpr size_t kSkippedPlainBytes = 22;
constexpr const char kDocumentPrefix[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RsLyric>";
static_assert(sizeof(kDocumentPrefix) - 1 == 48);

std::optional<std::vector<uint8_t>> readFileAt(const std::string& path)
{
    if (path.empty() || path.size() > kMaxPathBytes || path.find('\0') != std::string::npos)
        return std::nullopt;
    return platform::files::read(path);
}

// The deciphered text up to its NUL; nothing for an image too short or with
// a negative length.
std::optional<std::string> plainText(std::span<const uint8_t> image, const std::string& key)
{
    if (key.size() != 8)
        return std::nullopt;
    int32_t length = 0;
    const std::vector<uint8_t> plain = DES().DecryptFile(image.data(), image.size(),
                                                         reinterpret_cast<const uint8_t*>(key.data()), &length);
    if (plain.empty() || length < 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(plain.data()));
}

template <typename... Numbers> void appendFormat(std::string& out, const char* format, Numbers... numbers)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, numbers...);
    out += buffer;
}

// Song texts are GB 18030; what does not decode is dropped, the rest kept.
std::string gbWordText(std::string bytes, platform::encoding::Converter& converter)
{
    // The song reader's word buffer held 255 bytes.
    constexpr size_t kMaxWordBytes = 255;
    bytes = bytes.substr(0, std::min(bytes.find('\0'), kMaxWordBytes));
    std::string text = converter.convert(bytes);
    if (!text.empty() || bytes.empty())
        return text;
    const auto byte = [&](size_t i) { return i < bytes.size() ? uint8_t(bytes[i]) : 0; };
    for (size_t i = 0; i < bytes.size();) {
        // One character's bytes by the shape of GB 18030: one byte below
        // 0x80, two with a lead of 0x81-0xFE, four with a digit second.
        size_t length = 1;
        if (byte(i) >= 0x81 && byte(i) <= 0xFE)
            length = byte(i + 1) >= 0x30 && byte(i + 1) <= 0x39 ? 4 : 2;
        const std::string character = converter.convert(std::string_view(bytes).substr(i, length));
        if (character.empty()) {
            ++i;
        } else {
            text += character;
            i += length;
        }
    }
    return text;
}

// Milliseconds of a time the song keeps in single-precision seconds.
int64_t songMilliseconds(float seconds)
{
    return SongFileParser::milliseconds(double(seconds));
}

int32_t attrMilliseconds(const CMyXml& reader, const char* name)
{
    return SongFileParser::milliseconds(std::strtod(reader.GetChildAttr(name).c_str(), nullptr));
}

} // namespace

std::string SongDownloadManager::getXMLDataFromImage(std::span<const uint8_t> image)
{
    return getXMLDataFromImage(image, LyricKeys::lyricKey());
}

std::string SongDownloadManager::getXMLDataFromImage(std::span<const uint8_t> image, const std::string& key)
{
    // The document ends at the text's first NUL, and a text whose NUL lies
    // past the limit is refused: the blocks after the limit cannot change
    // the answer, so they are never deciphered.
    constexpr size_t kLongestText = kMaxDocumentBytes - 1 - (sizeof(kDocumentPrefix) - 1) + kSkippedPlainBytes;
    constexpr size_t kReadBytes = 4 + (kLongestText + 1 + 7) / 8 * 8;
    if (image.size() > kReadBytes)
        image = image.first(kReadBytes);
    const std::optional<std::string> plain = plainText(image, key);
    if (!plain || plain->size() < kSkippedPlainBytes)
        return "";
    const std::string document = kDocumentPrefix + plain->substr(kSkippedPlainBytes);
    if (document.size() + 1 > kMaxDocumentBytes)
        return "";
    CMyXml reader;
    if (!reader.LoadXml(document.c_str()))
        return "";
    std::string text = "[total:totaltime]\n[start:starttime]";
    reader.SelectNodes("//lyric/line");
    for (auto* line = reader.NextNode(true); line; line = reader.NextNode(false)) {
        reader.SelectChildren("word");
        int64_t first = -1;
        int32_t lastEnd = 0;
        std::string runs;
        for (auto* word = reader.NextChild(true); word; word = reader.NextChild(false)) {
            const int32_t begin = attrMilliseconds(reader, "b");
            lastEnd = attrMilliseconds(reader, "e");
            if (first == -1)
                first = begin;
            appendFormat(runs, "<%" PRId64 ",%" PRId64 ",0>", begin - first, int64_t(lastEnd) - begin);
            runs += reader.GetChildAttr("ly");
        }
        appendFormat(text, "\n[%" PRId64 ",%" PRId64 "]", first, lastEnd - first);
        text += runs;
    }
    return text;
}

std::string SongDownloadManager::getMdmDataFromImage(std::span<const uint8_t> image)
{
    if (image.size() > size_t(INT32_MAX))
        return "";
    CSongStage stage;
    if (!stage.LoadSong(image.data(), int32_t(image.size())))
        return "";
    const int32_t count = stage.GetSentenceCount();
    // The header's total is the end of sentence 60, or of the last sentence
    // of a shorter song; readers skip it.
    ElementInfo info;
    stage.GetElementInfo(stage.GetSentenceId(std::min(59, count - 1)), info);
    std::string text;
    appendFormat(text, "[total:%" PRId64 "]\n", songMilliseconds(info.endTime));
    info = ElementInfo();
    stage.GetElementInfo(stage.GetSentenceId(0), info);
    appendFormat(text, "[start:%" PRId64 "]", songMilliseconds(info.startTime));
    std::string word;
    platform::encoding::Converter converter("UTF-8", "GB18030");
    for (int32_t i = 0; i < count; ++i) {
        ElementInfo sentence;
        if (!stage.GetElementInfo(stage.GetSentenceId(i), sentence))
            continue;
        const int64_t begin = songMilliseconds(sentence.startTime);
        appendFormat(text, "\n[%" PRId64 ",%" PRId64 "]", begin, songMilliseconds(sentence.endTime) - begin);
        for (int32_t id = sentence.firstChild; id >= 0 && id <= sentence.lastChild; ++id) {
            ElementInfo wordInfo;
            if (!stage.GetElementInfo(id, wordInfo) || !stage.GetElementText(id, word))
                continue;
            const int64_t wordBegin = songMilliseconds(wordInfo.startTime);
            appendFormat(text, "<%" PRId64 ",%" PRId64 ",0>", wordBegin - begin,
                         songMilliseconds(wordInfo.endTime) - wordBegin);
            text += gbWordText(word, converter);
        }
    }
    stage.UnloadSong();
    return text;
}

std::string SongDownloadManager::getMdmData(const std::string& path) const
{
    const auto image = readFileAt(path);
    return image ? getMdmDataFromImage(*image) : "";
}

std::string SongDownloadManager::getXMLData(const std::string& path) const
{
    const auto image = readFileAt(path);
    return image ? getXMLDataFromImage(*image) : "";
}

std::optional<std::string> SongDownloadManager::getXMLString(const std::string& path) const
{
    for (unsigned char c : path) {
        if (c >= 0x80)
            return "";
    }
    const auto image = readFileAt(path);
    if (!image)
        return "";
    std::optional<std::string> plain = plainText(*image, LyricKeys::lyricKey());
    if (!plain)
        return "";
    if (!platform::utf16::isValidUtf8(*plain))
        return std::nullopt;
    return plain;
}

std::optional<std::string> SongDownloadManager::getZrcString(const std::string&) const
{
    return std::nullopt;
}
