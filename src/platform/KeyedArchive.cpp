/*
 * Turns graphs of Codable objects into nested JSON dictionaries kept in a binary property list,
 * and builds fresh objects back from them. For writing, ArchiveAccess::encode gives each object
 * its own KeyedArchiver, whose object calls recurse into encode, and container wraps the result.
 * For reading, topOf unwraps the list and decode makes each object through the factory registered
 * for its "$class", so classes must be registered before their archives are read. Object identity
 * is not recorded: an object reached by two pointers is written twice and reads back as two. A
 * failed part refuses the whole write, while a read drops just that part.
 */
#include "platform/KeyedArchive.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/RefusalLog.h"

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// Written into each container and compared by topOf, so changing it makes archives already on disk
// read as foreign.
constexpr const char* kArchiverName = "VelmoraKeyedArchive";
constexpr int kVersion = 1;
// Object graphs deeper than this are refused on both sides; it also stops a
// shared_ptr cycle from recursing forever. No item the client archives
// encodes another, so its deepest graph is a list of items: two levels.
constexpr int kMaxDepth = 64;

// Whether the graph this thread is writing or reading passed kMaxDepth, so
// that the archive's call logs it once, naming the file.
thread_local bool t_pastDepth = false;

// What an archive is known by in the log: its file's name, or "data" for
// bytes; and, to tell it once, its path or its bytes.
struct ArchiveName {
    std::string shown;
    // A view, not a copy: the path, bytes or string it was made from must outlive the ArchiveName.
    std::string_view key;
};

ArchiveName named(const std::filesystem::path& path)
{
    return {path.filename().string(), path.native()};
}

ArchiveName named(std::span<const uint8_t> data)
{
    return {"data", std::string_view(reinterpret_cast<const char*>(data.data()), data.size())};
}

// Once for each distinct file: a graph that nests too deep stays so at each
// save and each launch.
void logPastDepth(const ArchiveName& archive, const char* what)
{
    static RefusalLog refusals;
    if (refusals.firstRefusalOf(archive.key))
        VLOG_WARN("archive %s: objects nest past %d deep (or hold themselves): %s", archive.shown.c_str(), kMaxDepth,
                  what);
}

// Runs a write (or read) of a graph, logging when it passed the depth: a
// write is then refused, the old file kept; a read leaves out what lay past
// it.
template <typename Work>
auto overGraph(const ArchiveName& archive, bool writing, Work work)
{
    // The flag is saved and cleared so that an object which archives something else from within
    // its own encodeWithCoder or initWithCoder gets a separate verdict, and the outer graph's flag
    // comes back afterwards.
    const bool outer = t_pastDepth;
    t_pastDepth = false;
    auto result = work();
    if (t_pastDepth)
        logPastDepth(archive, writing ? "not written, the old file kept" : "those past it are left out");
    t_pastDepth = outer;
    return result;
}

// Guards the map in registry(): hold it for each lookup or change.
std::mutex gRegistryLock;

std::unordered_map<std::string, CodableFactory>& registry()
{
    // Built on first use, so a class may be registered from a static initializer in another source
    // file, whatever order those run in.
    static std::unordered_map<std::string, CodableFactory> classes;
    return classes;
}

std::shared_ptr<Codable> instantiate(const std::string& name)
{
    CodableFactory factory;
    {
        std::lock_guard lock(gRegistryLock);
        auto it = registry().find(name);
        if (it == registry().end())
            return nullptr;
        // Copied out so that the factory runs after the lock is released. The mutex is not
        // recursive, so a constructor that registers a class or reads an archive would otherwise
        // block on it.
        factory = it->second;
    }
    // Calling an empty std::function throws, so a name registered with one is treated like an
    // unknown name.
    return factory ? factory() : nullptr;
}

// Encoders drop a value under such a key without marking a failure, and decoders treat the key as
// missing. This keeps an object's own fields from colliding with "$class".
bool reservedKey(std::string_view key)
{
    return key.empty() || key.front() == '$';
}

// Property lists cannot hold null; archived JSON carries it as {"$null": true}.
nlohmann::json escapeNulls(const nlohmann::json& v)
{
    // Example: {"a": null, "b": [1, null]} becomes {"a": {"$null": true}, "b": [1, {"$null":
    // true}]}. It recurses once per level of the value.
    if (v.is_null())
        return nlohmann::json{{"$null", true}};
    if (v.is_array()) {
        auto out = nlohmann::json::array();
        for (const auto& item : v)
            out.push_back(escapeNulls(item));
        return out;
    }
    if (v.is_object()) {
        auto out = nlohmann::json::object();
        for (auto it = v.begin(); it != v.end(); ++it)
            out[it.key()] = escapeNulls(it.value());
        return out;
    }
    return v;
}

nlohmann::json restoreNulls(const nlohmann::json& v)
{
    // The size test leaves an object alone when it holds "$null" beside other keys. This must come
    // before the general object branch, which would copy the marker as an ordinary member.
    if (v.is_object() && v.size() == 1 && v.contains("$null"))
        return nullptr;
    if (v.is_array()) {
        auto out = nlohmann::json::array();
        for (const auto& item : v)
            out.push_back(restoreNulls(item));
        return out;
    }
    if (v.is_object()) {
        auto out = nlohmann::json::object();
        for (auto it = v.begin(); it != v.end(); ++it)
            out[it.key()] = restoreNulls(it.value());
        return out;
    }
    return v;
}

nlohmann::json container(nlohmann::json top)
{
    return nlohmann::json{{"$archiver", kArchiverName}, {"$version", kVersion}, {"$top", std::move(top)}};
}

// Taken by value so that the "$top" tree can be moved out to the caller instead of being copied.
std::optional<nlohmann::json> topOf(std::optional<nlohmann::json> file)
{
    if (!file || !file->is_object())
        return std::nullopt;
    auto archiver = file->find("$archiver");
    auto top = file->find("$top");
    // The end test must precede the dereference. An "$archiver" that is not a string compares
    // unequal and is refused too.
    if (archiver == file->end() || *archiver != kArchiverName || top == file->end())
        return std::nullopt;
    return std::move(*top);
}

bool writeContainer(const nlohmann::json& top, const std::filesystem::path& path)
{
    return PropertyList::writeFile(path, container(top), PropertyList::Format::Binary);
}

} // namespace

void registerClassFactory(std::string name, CodableFactory factory)
{
    std::lock_guard lock(gRegistryLock);
    // Registering a name again replaces its earlier factory; the last one wins.
    registry()[std::move(name)] = std::move(factory);
}

// Builds and reads the encoded form of objects for both coder classes.
struct ArchiveAccess {
    static std::optional<nlohmann::json> encode(const Codable& object, int depth)
    {
        // An object root has depth 0 and each nested object one more, so an object at depth 64 is
        // still written and one at 65 is refused. In a cycle the depth grows at each turn until it
        // ends here.
        if (depth > kMaxDepth) {
            t_pastDepth = true;
            return std::nullopt;
        }
        KeyedArchiver coder(depth);
        object.encodeWithCoder(coder);
        // encodeObject and encodeObjectArray return nothing, so a nested failure travels through
        // this flag. Each level passes it on to its parent, and no partial graph reaches the file.
        if (coder.m_failed)
            return std::nullopt;
        // Set after the object's own fields. reservedKey bars "$class" from the encode methods, so
        // nothing the object wrote is overwritten.
        coder.m_fields["$class"] = object.className();
        return std::move(coder.m_fields);
    }

    static std::optional<nlohmann::json> encodeArray(const std::vector<const Codable*>& objects, int depth)
    {
        auto out = nlohmann::json::array();
        for (const Codable* o : objects) {
            // Null elements are skipped rather than held as gaps, so the elements after them move
            // down: [a, null, b] is stored as [a, b].
            if (!o)
                continue;
            auto item = encode(*o, depth);
            if (!item)
                return std::nullopt;
            out.push_back(std::move(*item));
        }
        return out;
    }

    // Gives null for a value that is not an object, has no string "$class", names a class without
    // a factory or lies past the depth. Of these, the depth alone sets the flag that gets logged.
    static std::shared_ptr<Codable> decode(const nlohmann::json& fields, int depth)
    {
        if (depth > kMaxDepth) {
            t_pastDepth = true;
            return nullptr;
        }
        if (!fields.is_object())
            return nullptr;
        auto cls = fields.find("$class");
        if (cls == fields.end() || !cls->is_string())
            return nullptr;
        auto object = instantiate(cls->get<std::string>());
        if (!object)
            return nullptr;
        // The coder refers to fields without owning them, so initWithCoder must not keep the coder
        // for later use.
        KeyedUnarchiver coder(fields, depth);
        object->initWithCoder(coder);
        return object;
    }

    static std::vector<std::shared_ptr<Codable>> decodeArray(const nlohmann::json& items, int depth)
    {
        std::vector<std::shared_ptr<Codable>> out;
        if (!items.is_array())
            return out;
        for (const auto& item : items)
            if (auto o = decode(item, depth))
                out.push_back(std::move(o));
        // What could not be decoded leaves no gap, so an element's index may differ from its index
        // in the file.
        return out;
    }
};

// ---- KeyedArchiver ----

KeyedArchiver::KeyedArchiver(int depth) : m_depth(depth) {}

void KeyedArchiver::encodeBool(std::string_view key, bool value)
{
    // A key encoded twice keeps the later value, here and in the other encode methods.
    if (!reservedKey(key))
        m_fields[std::string(key)] = value;
}

void KeyedArchiver::encodeInt32(std::string_view key, int32_t value)
{
    if (!reservedKey(key))
        m_fields[std::string(key)] = static_cast<int64_t>(value);
}

void KeyedArchiver::encodeInt64(std::string_view key, int64_t value)
{
    if (!reservedKey(key))
        m_fields[std::string(key)] = value;
}

void KeyedArchiver::encodeFloat(std::string_view key, float value)
{
    // A double holds each float value exactly, so the widening loses nothing.
    if (!reservedKey(key))
        m_fields[std::string(key)] = static_cast<double>(value);
}

void KeyedArchiver::encodeDouble(std::string_view key, double value)
{
    if (!reservedKey(key))
        m_fields[std::string(key)] = value;
}

void KeyedArchiver::encodeString(std::string_view key, std::string_view value)
{
    if (!reservedKey(key))
        m_fields[std::string(key)] = std::string(value);
}

void KeyedArchiver::encodeData(std::string_view key, std::span<const uint8_t> bytes)
{
    if (!reservedKey(key))
        m_fields[std::string(key)] = PropertyList::makeData(bytes);
}

void KeyedArchiver::encodeObject(std::string_view key, const Codable* object)
{
    if (reservedKey(key) || !object)
        return;
    if (auto encoded = ArchiveAccess::encode(*object, m_depth + 1))
        m_fields[std::string(key)] = std::move(*encoded);
    else
        m_failed = true;
}

void KeyedArchiver::encodeObjectArray(std::string_view key, const std::vector<const Codable*>& objects)
{
    if (reservedKey(key))
        return;
    // An empty list still writes its key, as [], so containsValueForKey can tell it from a list
    // that was not encoded.
    if (auto encoded = ArchiveAccess::encodeArray(objects, m_depth + 1))
        m_fields[std::string(key)] = std::move(*encoded);
    else
        m_failed = true;
}

void KeyedArchiver::encodeJson(std::string_view key, const nlohmann::json& value)
{
    // decodeJson answers null for a missing key, so leaving a null out reads back the same. Nulls
    // deeper inside the value do need escapeNulls.
    if (reservedKey(key) || value.is_null())
        return;
    m_fields[std::string(key)] = nlohmann::json{{"$json", escapeNulls(value)}};
}

bool KeyedArchiver::archiveRootObject(const Codable& root, const std::filesystem::path& path)
{
    // The whole graph is encoded before the file is touched, so a refused graph leaves the old
    // file as it was.
    auto top = overGraph(named(path), true, [&] { return ArchiveAccess::encode(root, 0); });
    return top && writeContainer(*top, path);
}

bool KeyedArchiver::archiveRootObject(const std::vector<const Codable*>& root, const std::filesystem::path& path)
{
    auto top = overGraph(named(path), true, [&] { return ArchiveAccess::encodeArray(root, 0); });
    return top && writeContainer(*top, path);
}

bool KeyedArchiver::archiveRootObject(const nlohmann::json& root, const std::filesystem::path& path)
{
    return writeContainer(nlohmann::json{{"$json", escapeNulls(root)}}, path);
}

bool KeyedArchiver::archiveRootObject(const std::map<std::string, const Codable*>& root,
                                     const std::filesystem::path& path)
{
    // The return type is spelled out because the lambda returns both nullopt and a json value,
    // from which one type cannot be deduced.
    auto entries = overGraph(named(path), true, [&]() -> std::optional<nlohmann::json> {
        auto encodedAll = nlohmann::json::object();
        for (const auto& [key, object] : root) {
            if (!object)
                continue;
            // Entries start at depth 1, where the items of an array root start at 0.
            // unarchiveDictionaryWithFile uses the same 1; the two must agree, or entries written
            // at the limit would be dropped on reading.
            auto encoded = ArchiveAccess::encode(*object, 1);
            if (!encoded)
                return std::nullopt;
            // These keys skip the reservedKey test: they sit inside "$dictionary", apart from the
            // container's own names, so a key such as "$a" is stored.
            encodedAll[key] = std::move(*encoded);
        }
        return encodedAll;
    });
    return entries && writeContainer(nlohmann::json{{"$dictionary", std::move(*entries)}}, path);
}

std::optional<std::vector<uint8_t>> KeyedArchiver::archivedData(const Codable& root)
{
    // There is no path to tell this archive by, so the class name serves and a graph too deep is
    // logged once per class. The string must be a local, since ArchiveName keeps a view of it.
    const std::string name = "data of " + root.className();
    auto top = overGraph({name, name}, true, [&] { return ArchiveAccess::encode(root, 0); });
    if (!top)
        return std::nullopt;
    return PropertyList::serialize(container(std::move(*top)), PropertyList::Format::Binary);
}

std::optional<std::vector<uint8_t>> KeyedArchiver::archivedData(const std::vector<const Codable*>& root)
{
    auto top = ArchiveAccess::encodeArray(root, 0);
    if (!top)
        return std::nullopt;
    return PropertyList::serialize(container(std::move(*top)), PropertyList::Format::Binary);
}

std::optional<std::vector<uint8_t>> KeyedArchiver::archivedData(const nlohmann::json& root)
{
    return PropertyList::serialize(container(nlohmann::json{{"$json", escapeNulls(root)}}), PropertyList::Format::Binary);
}

// ---- KeyedUnarchiver ----

KeyedUnarchiver::KeyedUnarchiver(const nlohmann::json& fields, int depth) : m_fields(fields), m_depth(depth) {}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const
{
    return !reservedKey(key) && m_fields.contains(std::string(key));
}

namespace {

// The pointer leads into fields and lasts no longer than they do. Null stands for both a missing
// and a reserved key, which the decoders answer with their zero or empty value.
const nlohmann::json* field(const nlohmann::json& fields, std::string_view key)
{
    if (reservedKey(key))
        return nullptr;
    auto it = fields.find(std::string(key));
    return it == fields.end() ? nullptr : &*it;
}

int64_t asInt64(const nlohmann::json* v)
{
    if (!v)
        return 0;
    if (v->is_number_integer())
        return v->get<int64_t>();
    if (v->is_boolean())
        return v->get<bool>() ? 1 : 0;
    if (v->is_number_float()) {
        double d = v->get<double>();
        // Converting NaN or a value outside the range to int64_t is undefined in C++, so NaN (the
        // one value unequal to itself) and anything at or beyond 2^63 in size gives 0. Other
        // values are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
        if (d != d || d >= 9.2233720368547758e18 || d <= -9.2233720368547758e18)
            return 0;
        return static_cast<int64_t>(d);
    }
    return 0;
}

double asDouble(const nlohmann::json* v)
{
    if (!v)
        return 0.0;
    // Integers count as numbers here, so a field stored as an integer can be read as a real;
    // beyond 2^53 it may be rounded.
    if (v->is_number())
        return v->get<double>();
    if (v->is_boolean())
        return v->get<bool>() ? 1.0 : 0.0;
    return 0.0;
}

} // namespace

bool KeyedUnarchiver::decodeBool(std::string_view key) const
{
    const auto* v = field(m_fields, key);
    if (v && v->is_boolean())
        return v->get<bool>();
    // A number is true when its whole part is not zero: 2 is true, but 0.5 is cut to 0 and reads
    // as false.
    return asInt64(v) != 0;
}

int32_t KeyedUnarchiver::decodeInt32(std::string_view key) const
{
    // Going through unsigned types keeps the low 32 bits without a range check: 4294967297 (2^32 +
    // 1) reads as 1, and 2147483648 as -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(asInt64(field(m_fields, key)))));
}

int64_t KeyedUnarchiver::decodeInt64(std::string_view key) const
{
    return asInt64(field(m_fields, key));
}

float KeyedUnarchiver::decodeFloat(std::string_view key) const
{
    return static_cast<float>(asDouble(field(m_fields, key)));
}

double KeyedUnarchiver::decodeDouble(std::string_view key) const
{
    return asDouble(field(m_fields, key));
}

std::string KeyedUnarchiver::decodeString(std::string_view key) const
{
    const auto* v = field(m_fields, key);
    // Nothing is converted: a number or boolean under the key reads as an empty string.
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::vector<uint8_t> KeyedUnarchiver::decodeData(std::string_view key) const
{
    const auto* v = field(m_fields, key);
    if (!v)
        return {};
    return PropertyList::dataValue(*v).value_or(std::vector<uint8_t>());
}

std::shared_ptr<Codable> KeyedUnarchiver::decodeObject(std::string_view key) const
{
    const auto* v = field(m_fields, key);
    return v ? ArchiveAccess::decode(*v, m_depth + 1) : nullptr;
}

std::vector<std::shared_ptr<Codable>> KeyedUnarchiver::decodeObjectArray(std::string_view key) const
{
    const auto* v = field(m_fields, key);
    // Elements of a list held at depth 64 would lie at 65, where decode refuses them one by one.
    // This gives the same empty result without walking the list. An empty list does not set the
    // flag, since nothing is left out.
    if (v && m_depth >= kMaxDepth && v->is_array() && !v->empty())
        t_pastDepth = true;
    return v && m_depth < kMaxDepth ? ArchiveAccess::decodeArray(*v, m_depth + 1) : std::vector<std::shared_ptr<Codable>>();
}

nlohmann::json KeyedUnarchiver::decodeJson(std::string_view key) const
{
    const auto* v = field(m_fields, key);
    // The "$json" test is needed before the lookup below: operator[] on a const json value must
    // not be given a missing key.
    if (!v || !v->is_object() || !v->contains("$json"))
        return nullptr;
    return restoreNulls((*v)["$json"]);
}

namespace {

// The archive file's property list. One past the bound the reader holds
// (which no writer of ours makes) is set aside under the name the client's
// readers of damaged files look for, so what it holds can still be rescued,
// and the next write starts afresh instead of failing the same way.
std::optional<nlohmann::json> readArchiveFile(const std::filesystem::path& path)
{
    bool tooLarge = false;
    auto value = PropertyList::readFile(path, &tooLarge);
    // Only the size bound moves the file; one that is missing or fails for another reason stays
    // where it is.
    if (tooLarge) {
        const auto aside = files::setAside(path, "damaged");
        VLOG_WARN("archive %s is past what may be read back: set aside as %s", path.filename().c_str(),
                  aside ? aside->filename().c_str() : "nothing (not movable)");
    }
    return value;
}

} // namespace

std::shared_ptr<Codable> KeyedUnarchiver::unarchiveObjectWithFile(const std::filesystem::path& path)
{
    auto top = topOf(readArchiveFile(path));
    // An archive with another kind of root gives null here: decode finds no "$class" in an array,
    // a "$json" value or a "$dictionary".
    return top ? overGraph(named(path), false, [&] { return ArchiveAccess::decode(*top, 0); }) : nullptr;
}

std::shared_ptr<Codable> KeyedUnarchiver::unarchiveObjectWithData(std::span<const uint8_t> data)
{
    auto top = topOf(PropertyList::parse(data));
    return top ? overGraph(named(data), false, [&] { return ArchiveAccess::decode(*top, 0); }) : nullptr;
}

std::optional<std::vector<std::shared_ptr<Codable>>> KeyedUnarchiver::unarchiveArrayWithFile(const std::filesystem::path& path)
{
    auto top = topOf(readArchiveFile(path));
    // nullopt means there was no array to read; an array whose elements all fail to decode gives
    // an empty vector instead.
    if (!top || !top->is_array())
        return std::nullopt;
    return overGraph(named(path), false, [&] { return ArchiveAccess::decodeArray(*top, 0); });
}

std::optional<nlohmann::json> KeyedUnarchiver::unarchiveJsonWithFile(const std::filesystem::path& path)
{
    auto top = topOf(readArchiveFile(path));
    if (!top || !top->is_object() || !top->contains("$json"))
        return std::nullopt;
    // A root that was archived as null comes back as a json null inside the optional, distinct
    // from the nullopt of an unreadable file.
    return restoreNulls((*top)["$json"]);
}

std::optional<std::map<std::string, std::shared_ptr<Codable>>>
KeyedUnarchiver::unarchiveDictionaryWithFile(const std::filesystem::path& path)
{
    auto top = topOf(readArchiveFile(path));
    if (!top || !top->is_object())
        return std::nullopt;
    auto entries = top->find("$dictionary");
    if (entries == top->end() || !entries->is_object())
        return std::nullopt;
    // The entries iterator points into top, which stays alive because overGraph runs the lambda
    // before returning.
    return overGraph(named(path), false, [&] {
        std::map<std::string, std::shared_ptr<Codable>> out;
        for (auto it = entries->begin(); it != entries->end(); ++it)
            if (auto object = ArchiveAccess::decode(it.value(), 1))
                out.emplace(it.key(), std::move(object));
        return out;
    });
}

} // namespace platform
