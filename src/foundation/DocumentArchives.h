// Lists and objects kept as keyed archives under Documents. The writers hand
// the archive to the disk writer: the readers see it at once, the disk later.
// Main thread.
#pragma once

#include "platform/KeyedArchive.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class DocumentArchives {
public:
    static std::filesystem::path pathListWithName(std::string_view fileName);
    // A null object (or a null value) writes nothing; the file is replaced.
    static void recodeListAtDocuments(const platform::Codable* object, std::string_view fileName);
    static void recodeListAtDocuments(const std::vector<const platform::Codable*>& list, std::string_view fileName);
    // False when the value was there and could not be archived.
    static bool recodeListAtDocuments(const nlohmann::json& value, std::string_view fileName);
    template <typename T>
    static void recodeListAtDocuments(const std::vector<std::shared_ptr<T>>& list, std::string_view fileName)
    {
        std::vector<const platform::Codable*> pointers;
        pointers.reserve(list.size());
        for (const auto& o : list)
            pointers.push_back(o.get());
        recodeListAtDocuments(pointers, fileName);
    }
    // An archived list of objects; nothing when absent or unreadable.
    static std::optional<std::vector<std::shared_ptr<platform::Codable>>> localListWithFileName(std::string_view fileName);
    template <typename T>
    static std::optional<std::vector<std::shared_ptr<T>>> localListWithFileName(std::string_view fileName)
    {
        auto list = localListWithFileName(fileName);
        if (!list)
            return std::nullopt;
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : *list)
            if (auto t = std::dynamic_pointer_cast<T>(o))
                out.push_back(std::move(t));
        return out;
    }
    // An archived object; null when absent or unreadable.
    static std::shared_ptr<platform::Codable> localObjectWithFileName(std::string_view fileName);
    // An archived plain value. For "account_rechargeList" only the records whose
    // "money" divided by "point" is exactly 2000 are answered, and an absent
    // archive reads as an empty list.
    static std::optional<nlohmann::json> localJsonWithFileName(std::string_view fileName);

private:
    static bool handArchive(std::optional<std::vector<uint8_t>> bytes, std::string_view fileName);
};
