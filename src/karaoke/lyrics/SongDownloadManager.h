// Reads a downloaded song's lyrics into the time-tagged lyric text the lyric
// view takes: from a ".mdm" song file through the song stage, or from an
// enciphered ".rar" lyric file through its XML. Holds no state; a new
// instance serves each load. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class SongDownloadManager {
public:
    // The lyric text of a ".mdm" song file; "" when it cannot be opened or
    // the song does not load.
    std::string getMdmData(const std::string& path) const;
    // The same from the file's bytes.
    static std::string getMdmDataFromImage(std::span<const uint8_t> image);
    // The lyric text of a ".rar" file; "" when it cannot be opened, is not a
    // whole lyric file or its document is not XML.
    std::string getXMLData(const std::string& path) const;
    // The same from the file's bytes, deciphered with the deployment's lyric
    // key or with the 8-byte key given.
    static std::string getXMLDataFromImage(std::span<const uint8_t> image);
    static std::string getXMLDataFromImage(std::span<const uint8_t> image, const std::string& key);
    // The whole deciphered text of a ".rar" file; "" when it cannot be
    // opened (or its path is not ASCII), nothing when it is not UTF-8.
    std::optional<std::string> getXMLString(const std::string& path) const;
    // Lyric files of this kind are not read: always nothing.
    std::optional<std::string> getZrcString(const std::string& path) const;
};
