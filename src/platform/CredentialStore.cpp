#include "platform/CredentialStore.h"

#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

#include <sys/stat.h>

namespace platform {
namespace {

constexpr unsigned kOwnerOnly = 0600;

} // namespace

CredentialStore& CredentialStore::standard()
{
    static CredentialStore store;
    return store;
}

CredentialStore::CredentialStore() = default;

CredentialStore::CredentialStore(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path CredentialStore::file() const
{
    std::lock_guard lock(m_lock);
    if (m_file.empty())
        m_file = AppHome::library() / "Credentials.plist";
    return m_file;
}

void CredentialStore::loadLocked()
{
    if (m_loaded)
        return;
    if (m_file.empty())
        m_file = AppHome::library() / "Credentials.plist";
    m_loaded = true;
    // A file that someone made readable by others is closed again first.
    struct stat st {};
    if (::stat(m_file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(m_file.c_str(), kOwnerOnly);
    auto dict = PropertyList::readFile(m_file);
    if (!dict || !dict->is_object())
        return;
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        if (auto bytes = PropertyList::dataValue(it.value()))
            m_entries[it.key()] = std::string(bytes->begin(), bytes->end());
        else if (it.value().is_string())
            m_entries[it.key()] = it.value().get<std::string>();
    }
}

bool CredentialStore::saveLocked(const std::map<std::string, std::string>& entries)
{
    nlohmann::json dict = nlohmann::json::object();
    // Kept as data, not text, so any byte sequence survives unchanged.
    for (const auto& [key, secret] : entries)
        dict[key] = PropertyList::makeData(std::span(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
    return PropertyList::writeFile(m_file, dict, PropertyList::Format::Binary, kOwnerOnly);
}

bool CredentialStore::set(std::string_view key, std::string_view secret)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    auto next = m_entries;
    next[std::string(key)] = std::string(secret);
    if (!saveLocked(next))
        return false;
    m_entries = std::move(next);
    return true;
}

std::optional<std::string> CredentialStore::get(std::string_view key)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    auto it = m_entries.find(std::string(key));
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

bool CredentialStore::remove(std::string_view key)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    auto next = m_entries;
    if (next.erase(std::string(key)) == 0)
        return true;
    if (!saveLocked(next))
        return false;
    m_entries = std::move(next);
    return true;
}

} // namespace platform
