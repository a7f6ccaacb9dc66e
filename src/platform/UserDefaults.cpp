#include "platform/UserDefaults.h"

#include "platform/AppHome.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace platform {
namespace {

bool holdsNull(const nlohmann::json& v)
{
    if (v.is_null())
        return true;
    if (v.is_structured())
        for (const auto& item : v)
            if (holdsNull(item))
                return true;
    return false;
}

int64_t clampToInt64(double d)
{
    if (!std::isfinite(d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// A read failure that goes by on its own (descriptors or memory short for a
// moment): the next key read tries again. Any other (no permission, an I/O
// error of the disk) lasts: only the next synchronize() tries again, so a
// file that stays unreadable is not re-read at every key read.
bool readFailureIsPassing(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN || error == EINTR;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults() : m_followsHome(true) {}

UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file)) {}

UserDefaults::~UserDefaults()
{
    // The writer's done calls reach this object: none may come after it.
    flush();
}

std::filesystem::path UserDefaults::file() const
{
    std::lock_guard lock(m_lock);
    followHomeLocked();
    if (m_file.empty())
        m_file = AppHome::library() / "Preferences" / "velmora.plist";
    return m_file;
}

void UserDefaults::followHomeLocked() const
{
    if (!m_followsHome)
        return;
    auto file = m_home.moved([] { return AppHome::library() / "Preferences" / "velmora.plist"; });
    if (!file)
        return;
    if (m_file.empty()) {
        m_file = std::move(*file);
        return;
    }
    // What was set in the home before is that home's: it goes to its file,
    // and the writer's answer about it no longer concerns these values.
    if (m_loaded && !m_unreadable && m_generation != m_handedGeneration) {
        handToWriterLocked();
        m_leftFiles.push_back(m_file);
    }
    ++m_fileStint;
    m_file = std::move(*file);
    m_loaded = false;
    m_values = nlohmann::json::object();
    m_handedGeneration = m_savedGeneration = m_generation;
    m_lastWriteFailed = m_writeOwed = m_failureLogged = false;
    m_unreadable = m_unreadableLogged = false;
    m_changedWhileUnreadable = nlohmann::json::object();
}

void UserDefaults::loadLocked() const
{
    if (m_file.empty())
        m_file = AppHome::library() / "Preferences" / "velmora.plist";
    m_values = nlohmann::json::object();
    m_loaded = true;
    const auto layChangesOver = [this] {
        for (auto it = m_changedWhileUnreadable.begin(); it != m_changedWhileUnreadable.end(); ++it) {
            if (it.value().is_null())
                m_values.erase(it.key());
            else
                m_values[it.key()] = it.value();
        }
        m_changedWhileUnreadable = nlohmann::json::object();
        m_unreadable = false;
        m_unreadableLogged = false;
    };
    // A copy handed to the writer and not yet on disk (this home's, from
    // before the home was set elsewhere and back) is what the file holds.
    if (auto handed = DiskWriter::shared().pending(m_file)) {
        std::optional<nlohmann::json> dict;
        if (*handed)
            dict = PropertyList::parse(std::span<const uint8_t>(**handed));
        if (!*handed || (dict && dict->is_object())) {
            if (dict)
                m_values = std::move(*dict);
            layChangesOver();
            return;
        }
    }
    if (!files::exists(m_file)) {
        layChangesOver();
        return;
    }
    int error = 0;
    auto dict = PropertyList::readFile(m_file, nullptr, &error);
    if (dict && dict->is_object()) {
        m_values = std::move(*dict);
        layChangesOver();
        return;
    }
    if (!dict) {
        if (error == ENOENT) {
            layChangesOver();
            return;
        }
        // A directory holds no settings to keep: it is set aside below like
        // a broken file, so that this run's settings are still saved.
        if (error != 0 && error != EISDIR) {
            // A file not read whole may hold whole settings: nothing is set
            // aside or written over it, and a later call reads again.
            m_loaded = !readFailureIsPassing(error);
            m_unreadable = true;
            for (auto it = m_changedWhileUnreadable.begin(); it != m_changedWhileUnreadable.end(); ++it)
                if (!it.value().is_null())
                    m_values[it.key()] = it.value();
            if (!m_unreadableLogged)
                VLOG_ERROR("settings file %s cannot be read (%s); nothing is written over it until it can",
                           m_file.c_str(), std::strerror(error));
            m_unreadableLogged = true;
            return;
        }
    }
    layChangesOver();
    // An unreadable file is set aside rather than overwritten by the next
    // synchronize(), so whatever it held can still be recovered by hand; an
    // earlier copy is never replaced.
    if (auto aside = files::setAside(m_file))
        VLOG_ERROR("settings file %s is unreadable; kept aside as %s", m_file.c_str(), aside->c_str());
    else
        VLOG_ERROR("settings file %s is unreadable and cannot be moved aside", m_file.c_str());
}

void UserDefaults::ensureLoaded() const
{
    followHomeLocked();
    if (!m_loaded)
        loadLocked();
}

const nlohmann::json* UserDefaults::findLocked(std::string_view key) const
{
    ensureLoaded();
    std::string k(key);
    if (auto it = m_values.find(k); it != m_values.end())
        return &*it;
    if (auto it = m_registered.find(k); it != m_registered.end())
        return &*it;
    return nullptr;
}

bool UserDefaults::boolForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const auto* v = findLocked(key);
    if (!v)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number_integer())
        return v->get<int64_t>() != 0;
    if (v->is_number_float())
        return v->get<double>() != 0.0;
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        if (s.empty())
            return false;
        char c = s.front();
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || std::atoll(s.c_str()) != 0;
    }
    return false;
}

int64_t UserDefaults::integerForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const auto* v = findLocked(key);
    if (!v)
        return 0;
    if (v->is_boolean())
        return v->get<bool>() ? 1 : 0;
    if (v->is_number_integer())
        return v->get<int64_t>();
    if (v->is_number_float())
        return clampToInt64(v->get<double>());
    if (v->is_string())
        return std::strtoll(v->get_ref<const std::string&>().c_str(), nullptr, 10);
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const auto* v = findLocked(key);
    if (!v)
        return 0.0;
    if (v->is_boolean())
        return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string())
        return std::strtod(v->get_ref<const std::string&>().c_str(), nullptr);
    return 0.0;
}

std::string UserDefaults::stringForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const auto* v = findLocked(key);
    if (!v)
        return {};
    if (v->is_string())
        return v->get<std::string>();
    if (v->is_number())
        return v->dump();
    return {};
}

std::optional<std::chrono::system_clock::time_point> UserDefaults::dateForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const auto* v = findLocked(key);
    if (!v)
        return std::nullopt;
    return PropertyList::dateValue(*v);
}

nlohmann::json UserDefaults::arrayForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const auto* v = findLocked(key);
    return v && v->is_array() ? *v : nlohmann::json();
}

nlohmann::json UserDefaults::dictionaryForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const auto* v = findLocked(key);
    return v && v->is_object() && !PropertyList::isDate(*v) && !PropertyList::isData(*v) ? *v : nlohmann::json();
}

nlohmann::json UserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const auto* v = findLocked(key);
    return v ? *v : nlohmann::json();
}

void UserDefaults::set(std::string_view key, bool value) { set(key, nlohmann::json(value)); }
void UserDefaults::set(std::string_view key, int64_t value) { set(key, nlohmann::json(value)); }
void UserDefaults::set(std::string_view key, int value) { set(key, nlohmann::json(static_cast<int64_t>(value))); }
void UserDefaults::set(std::string_view key, double value) { set(key, nlohmann::json(value)); }
void UserDefaults::set(std::string_view key, std::string value) { set(key, nlohmann::json(std::move(value))); }
void UserDefaults::set(std::string_view key, const char* value)
{
    if (value)
        set(key, nlohmann::json(value));
    else
        removeObjectForKey(key);
}
void UserDefaults::set(std::string_view key, std::chrono::system_clock::time_point value)
{
    set(key, PropertyList::makeDate(value));
}

void UserDefaults::set(std::string_view key, const nlohmann::json& value)
{
    if (value.is_null()) {
        removeObjectForKey(key);
        return;
    }
    if (holdsNull(value) || !PropertyList::serialize(value, PropertyList::Format::Binary))
        return;
    std::lock_guard lock(m_lock);
    ensureLoaded();
    m_values[std::string(key)] = value;
    keepChangeLocked(key, value);
    ++m_generation;
}

void UserDefaults::keepChangeLocked(std::string_view key, const nlohmann::json& value)
{
    if (m_unreadable)
        m_changedWhileUnreadable[std::string(key)] = value;
}

void UserDefaults::removeObjectForKey(std::string_view key)
{
    std::lock_guard lock(m_lock);
    ensureLoaded();
    keepChangeLocked(key, nullptr);
    if (m_values.erase(std::string(key)) > 0 || m_unreadable)
        ++m_generation;
}

void UserDefaults::registerDefaults(const nlohmann::json& dict)
{
    if (!dict.is_object())
        return;
    std::lock_guard lock(m_lock);
    for (auto it = dict.begin(); it != dict.end(); ++it)
        if (!it.value().is_null())
            m_registered[it.key()] = it.value();
}

void UserDefaults::handToWriterLocked() const
{
    const uint64_t generation = m_generation;
    m_handedGeneration = generation;
    m_writeOwed = false;
    auto bytes = PropertyList::serialize(m_values, PropertyList::Format::Binary);
    if (!bytes) {
        // set() refuses what cannot be written, so this is a fault of ours:
        // kept in memory, tried again at the next synchronize().
        m_lastWriteFailed = true;
        m_handedGeneration = m_savedGeneration;
        return;
    }
    // Only the latest copy matters: the writer replaces one still waiting,
    // so a burst of changes costs one write once the disk is free.
    DiskWriter::shared().write(m_file, std::move(*bytes), 0600,
                               [this, generation, stint = m_fileStint, file = m_file](bool written) {
        std::lock_guard lock(m_lock);
        if (stint != m_fileStint) {
            if (!written && !AppHome::readOnly())
                VLOG_ERROR("settings could not be written to %s", file.c_str());
            return;
        }
        if (written) {
            m_savedGeneration = std::max(m_savedGeneration, generation);
            m_lastWriteFailed = false;
            m_failureLogged = false;
            return;
        }
        m_lastWriteFailed = true;
        // A home that cannot be written said so once for every file.
        if (!m_failureLogged && !AppHome::readOnly())
            VLOG_ERROR("settings could not be written to %s; kept in memory until the next write", file.c_str());
        m_failureLogged = true;
        // Unless a newer copy is already on its way, the next synchronize()
        // takes these values again even when nothing changed meanwhile.
        if (m_handedGeneration == generation)
            m_handedGeneration = m_savedGeneration;
    });
}

void UserDefaults::waitForWriterLocked(std::unique_lock<std::mutex>& lock)
{
    // Copies for the files of homes before, then for this one's (nothing
    // was handed over before the file was known).
    auto files = std::exchange(m_leftFiles, {});
    if (!m_file.empty())
        files.push_back(m_file);
    if (files.empty())
        return;
    // The writer's done call takes the lock: it is let go while waiting.
    lock.unlock();
    for (const auto& file : files)
        DiskWriter::shared().flush(file);
    lock.lock();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_lock);
    if (m_unreadable)
        m_loaded = false;
    ensureLoaded();
    if (m_unreadable) {
        // The refused write is owed: flush() hands it over once the file
        // reads again, should nobody synchronize before.
        m_writeOwed = true;
        return false;
    }
    if (m_generation != m_handedGeneration)
        handToWriterLocked();
    return !m_lastWriteFailed;
}

bool UserDefaults::flush()
{
    std::unique_lock lock(m_lock);
    if (m_unreadable) {
        m_loaded = false;
        ensureLoaded();
    }
    // Every change reaches the disk by the exit's flush, whether or not its
    // caller synchronized: a value set is the value kept.
    if (m_generation != m_handedGeneration && !m_unreadable)
        handToWriterLocked();
    waitForWriterLocked(lock);
    return !m_lastWriteFailed && !m_unreadable && m_savedGeneration == m_generation;
}

void UserDefaults::reload()
{
    std::unique_lock lock(m_lock);
    followHomeLocked();
    waitForWriterLocked(lock);
    m_changedWhileUnreadable = nlohmann::json::object();
    loadLocked();
    m_savedGeneration = m_handedGeneration = m_generation;
    m_lastWriteFailed = false;
    m_writeOwed = false;
}

} // namespace platform
