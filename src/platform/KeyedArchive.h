// Keyed archives: an object graph written to a file by key and read back into
// fresh objects. Each archivable class implements Codable and is registered by
// name; a decoder reads only the keys it wants, so a missing key reads as zero,
// false, empty or null, and a file that cannot be read gives nothing, never a
// crash. Archivers are local to one call; the class registry is thread-safe.
//
// File layout: a binary property list whose root dictionary is
//   { "$archiver": "VelmoraKeyedArchive", "$version": 1, "$top": <value> }
// where <value> is one of
//   object          { "$class": "<registered name>", "<key>": <value>, ... }
//   object array    [ <object>, ... ]
//   object dictionary { "$dictionary": { "<any key>": <object>, ... } }
//   plain value     { "$json": <JSON value, nulls written as {"$null": true}> }
// and the fields of an object are
//   bool -> boolean, Int32/Int64 -> integer, Float/Double -> real,
//   String -> string, Data -> data, Object -> object, ObjectArray -> object
//   array, Json -> plain value. A nullptr object or an empty value writes no key.
// Keys starting with '$' are reserved for the container.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

class Codable {
public:
    virtual ~Codable() = default;
    // The name the class is registered under.
    virtual std::string className() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
    // Called on an object freshly built by its default constructor.
    virtual void initWithCoder(KeyedUnarchiver& coder) = 0;
};

using CodableFactory = std::function<std::shared_ptr<Codable>()>;

void registerClassFactory(std::string name, CodableFactory factory);

template <typename T>
void registerClass(std::string name)
{
    registerClassFactory(std::move(name), [] { return std::make_shared<T>(); });
}

class KeyedArchiver {
public:
    void encodeBool(std::string_view key, bool value);
    void encodeInt32(std::string_view key, int32_t value);
    void encodeInt64(std::string_view key, int64_t value);
    void encodeFloat(std::string_view key, float value);
    void encodeDouble(std::string_view key, double value);
    void encodeString(std::string_view key, std::string_view value);
    void encodeData(std::string_view key, std::span<const uint8_t> bytes);
    void encodeObject(std::string_view key, const Codable* object);
    template <typename T>
    void encodeObject(std::string_view key, const std::shared_ptr<T>& object)
    {
        encodeObject(key, static_cast<const Codable*>(object.get()));
    }
    void encodeObjectArray(std::string_view key, const std::vector<const Codable*>& objects);
    template <typename T>
    void encodeObjectArray(std::string_view key, const std::vector<std::shared_ptr<T>>& objects)
    {
        encodeObjectArray(key, pointers(objects));
    }
    void encodeJson(std::string_view key, const nlohmann::json& value);

    // Writing replaces the file atomically; false when it could not be written
    // (or the graph nests deeper than an archive may, 64 objects, which
    // stops a cycle: the client's own graphs are a list of flat items, two
    // levels; or its file would expand past what the reader holds: logged,
    // once for each file, the old file kept).
    static bool archiveRootObject(const Codable& root, const std::filesystem::path& path);
    static bool archiveRootObject(const std::vector<const Codable*>& root, const std::filesystem::path& path);
    template <typename T>
    static bool archiveRootObject(const std::vector<std::shared_ptr<T>>& root, const std::filesystem::path& path)
    {
        return archiveRootObject(pointers(root), path);
    }
    static bool archiveRootObject(const nlohmann::json& root, const std::filesystem::path& path);
    // A dictionary of objects by key (null objects are left out).
    static bool archiveRootObject(const std::map<std::string, const Codable*>& root, const std::filesystem::path& path);
    template <typename T>
    static bool archiveRootObject(const std::map<std::string, std::shared_ptr<T>>& root, const std::filesystem::path& path)
    {
        std::map<std::string, const Codable*> objects;
        for (const auto& [key, object] : root)
            objects[key] = object.get();
        return archiveRootObject(objects, path);
    }

    // The archive's bytes (what the file would hold); nothing when
    // archiveRootObject would refuse the root.
    static std::optional<std::vector<uint8_t>> archivedData(const Codable& root);
    static std::optional<std::vector<uint8_t>> archivedData(const std::vector<const Codable*>& root);
    static std::optional<std::vector<uint8_t>> archivedData(const nlohmann::json& root);

private:
    explicit KeyedArchiver(int depth);

    template <typename T>
    static std::vector<const Codable*> pointers(const std::vector<std::shared_ptr<T>>& objects)
    {
        std::vector<const Codable*> out;
        out.reserve(objects.size());
        for (const auto& o : objects)
            out.push_back(o.get());
        return out;
    }

    friend struct ArchiveAccess;

    nlohmann::json m_fields = nlohmann::json::object();
    int m_depth;
    bool m_failed = false;
};

class KeyedUnarchiver {
public:
    bool containsValueForKey(std::string_view key) const;

    bool decodeBool(std::string_view key) const;
    // Wider stored integers keep their low 32 bits.
    int32_t decodeInt32(std::string_view key) const;
    int64_t decodeInt64(std::string_view key) const;
    float decodeFloat(std::string_view key) const;
    double decodeDouble(std::string_view key) const;
    std::string decodeString(std::string_view key) const;
    // Empty when missing or not data.
    std::vector<uint8_t> decodeData(std::string_view key) const;
    // nullptr when missing, of an unregistered class, or malformed.
    std::shared_ptr<Codable> decodeObject(std::string_view key) const;
    template <typename T>
    std::shared_ptr<T> decodeObject(std::string_view key) const
    {
        return std::dynamic_pointer_cast<T>(decodeObject(key));
    }
    // Elements that cannot be decoded are left out.
    std::vector<std::shared_ptr<Codable>> decodeObjectArray(std::string_view key) const;
    // Only the elements of class T.
    template <typename T>
    std::vector<std::shared_ptr<T>> decodeObjectArray(std::string_view key) const
    {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : decodeObjectArray(key))
            if (auto t = std::dynamic_pointer_cast<T>(o))
                out.push_back(std::move(t));
        return out;
    }
    nlohmann::json decodeJson(std::string_view key) const;

    // Nothing (nullptr, nullopt) for a missing, unreadable or foreign file;
    // one that expands past PropertyList::kMaxExpandedBytes (no writer makes
    // one: archiveRootObject refuses it) is set aside as "NAME.damaged",
    // with a log line. Objects nested deeper than an archive may be are left
    // out, logged once for each file.
    static std::shared_ptr<Codable> unarchiveObjectWithFile(const std::filesystem::path& path);
    static std::optional<std::vector<std::shared_ptr<Codable>>> unarchiveArrayWithFile(const std::filesystem::path& path);
    static std::optional<nlohmann::json> unarchiveJsonWithFile(const std::filesystem::path& path);
    // A dictionary root; entries that cannot be decoded are left out.
    static std::optional<std::map<std::string, std::shared_ptr<Codable>>>
    unarchiveDictionaryWithFile(const std::filesystem::path& path);

    static std::shared_ptr<Codable> unarchiveObjectWithData(std::span<const uint8_t> data);

private:
    KeyedUnarchiver(const nlohmann::json& fields, int depth);
    friend struct ArchiveAccess;

    const nlohmann::json& m_fields;
    int m_depth;
};

} // namespace platform
