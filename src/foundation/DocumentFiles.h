// Plain files under Documents, and the picture folder of the temporary
// directory cleared once a day. Main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

class DocumentFiles {
public:
    // The file's full path when it exists under Documents.
    static std::optional<std::filesystem::path> PathAtDocument(std::string_view fileName);
    // Replaces the file; true when it was written.
    static bool saveFileAtDocmuent(std::span<const uint8_t> data, std::string_view fileName);
    // True when the file is gone afterwards or never existed.
    static bool deleteFileAtDocmuent(std::string_view fileName);
    // The first call records the date; once a day has passed since then every
    // call clears the "RoomPic" picture folder of the temporary directory.
    static void deleteFileAtTemporary();
};
