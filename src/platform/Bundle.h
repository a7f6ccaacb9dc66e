// The app's read-only resources (AppHome::resources()): the Info dictionary,
// resource paths and the localized-string table. Loaded lazily once; safe to
// call from any thread (message texts are built on the kernel thread too).
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class Bundle {
public:
    static Bundle& main();

    // A bundle over another resource folder (tests, tools).
    explicit Bundle(std::filesystem::path folder);

    std::filesystem::path folder() const;

    // "Info.plist" of the folder; an empty object when missing or unreadable.
    const nlohmann::json& infoDictionary();

    // "<name>.<ext>" (or "<name>" with an empty ext) when the file exists.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view ext) const;

    // Looks the key up in "Localizable.strings" (the text "key" = "value"; form,
    // or a property-list dictionary); a missing table or key gives defaultValue,
    // which is the Chinese text the caller carries.
    std::string localizedString(std::string_view key, std::string_view defaultValue);

    // Parses the text form of a strings table; malformed entries end the parse
    // and what was read until then is kept.
    static std::unordered_map<std::string, std::string> parseStrings(std::string_view text);

private:
    Bundle();
    const std::filesystem::path& folderLocked() const;

    mutable std::filesystem::path m_folder; // resolved on first use for main()
    mutable std::mutex m_lock;
    std::optional<nlohmann::json> m_info;
    std::optional<std::unordered_map<std::string, std::string>> m_strings;
};

} // namespace platform
