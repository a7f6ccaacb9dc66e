#include "platform/CredentialStore.h"

#include "platform/AppHome.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace platform {
namespace {

constexpr unsigned kOwnerOnly = 0600;

} // namespace

CredentialStore& CredentialStore::standard()
{
    static CredentialStore store;
    return store;
}

CredentialStore::CredentialStore() : m_followsHome(true) {}

CredentialStore::CredentialStore(std::filesystem::path file) : m_file(std::move(file)) {}

CredentialStore::~CredentialStore()
{
    // The writer's done calls reach this object: none may come after it.
    flush();
}

std::filesystem::path CredentialStore::file() const
{
    std::lock_guard lock(m_lock);
    followHomeLocked();
    if (m_file.empty())
        m_file = AppHome::library() / "Credentials.plist";
    return m_file;
}

void CredentialStore::followHomeLocked() const
{
    if (!m_followsHome)
        return;
    auto file = m_home.moved([] { return AppHome::library() / "Credentials.plist"; });
    if (!file)
        return;
    // Every change went to the writer as it was made: the copies on their
    // way are the home before's, and the writer's answer about them no
    // longer concerns these secrets.
    if (m_handed && !m_file.empty())
        m_leftFiles.push_back(m_file);
    ++m_fileStint;
    m_file = std::move(*file);
    m_entries.clear();
    m_loaded = m_blocked = m_handed = m_lastWriteFailed = m_failureLogged = false;
}

namespace {

// Reads the whole file through one descriptor opened without following a
// symbolic link, closing a file that was opened to others on the way.
// Returns the bytes, or the errno that stopped the read.
std::variant<std::vector<uint8_t>, int> readOwnerFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, kOwnerOnly);
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

} // namespace

void CredentialStore::loadLocked()
{
    followHomeLocked();
    if (m_loaded)
        return;
    if (m_file.empty())
        m_file = AppHome::library() / "Credentials.plist";
    m_blocked = false;
    // Another store of the same file may have handed over a copy not yet on
    // disk: that is what the file holds.
    std::variant<std::vector<uint8_t>, int> read = ENOENT;
    if (auto handed = DiskWriter::shared().pending(m_file))
        read = *handed ? std::variant<std::vector<uint8_t>, int>(std::move(**handed)) : ENOENT;
    else
        read = readOwnerFile(m_file);
    if (const int* error = std::get_if<int>(&read)) {
        if (*error == ENOENT) {
            m_loaded = true;
            return;
        }
        if (*error == EACCES || *error == EPERM || *error == EIO || *error == EMFILE || *error == ENFILE) {
            // The secrets may be intact behind a permission or a passing
            // failure: nothing is written over them, and the next call tries
            // again.
            m_blocked = true;
            VLOG_ERROR("credentials file %s cannot be read (%s); no secret is stored until it can",
                       m_file.c_str(), std::strerror(*error));
            return;
        }
        // A symbolic link, a folder or some other non-file.
        setAsideLocked(std::strerror(*error == ELOOP ? EINVAL : *error));
        return;
    }
    const auto& bytes = std::get<std::vector<uint8_t>>(read);
    auto dict = PropertyList::parse(std::span<const uint8_t>(bytes));
    if (!dict || !dict->is_object()) {
        setAsideLocked("not a property list of secrets");
        return;
    }
    m_loaded = true;
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        if (auto data = PropertyList::dataValue(it.value()))
            m_entries[it.key()] = std::string(data->begin(), data->end());
        else if (it.value().is_string())
            m_entries[it.key()] = it.value().get<std::string>();
    }
}

void CredentialStore::setAsideLocked(const char* reason)
{
    // Whatever it held stays recoverable by hand; the store starts empty.
    if (auto aside = files::setAside(m_file)) {
        m_loaded = true;
        VLOG_ERROR("credentials file %s is unreadable (%s); kept aside as %s", m_file.c_str(), reason,
                   aside->c_str());
        return;
    }
    m_blocked = true;
    VLOG_ERROR("credentials file %s is unreadable (%s) and cannot be moved aside; no secret is stored",
               m_file.c_str(), reason);
}

void CredentialStore::saveLocked()
{
    nlohmann::json dict = nlohmann::json::object();
    // Kept as data, not text, so any byte sequence survives unchanged.
    for (const auto& [key, secret] : m_entries)
        dict[key] = PropertyList::makeData(std::span(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
    auto bytes = PropertyList::serialize(dict, PropertyList::Format::Binary);
    if (!bytes) {
        m_lastWriteFailed = true;
        return;
    }
    // The writer replaces a copy still waiting with this one, which holds
    // every secret: a burst of changes is one write, in order.
    m_handed = true;
    DiskWriter::shared().write(m_file, std::move(*bytes), kOwnerOnly,
                               [this, stint = m_fileStint, file = m_file](bool written) {
        std::lock_guard lock(m_lock);
        if (stint != m_fileStint) {
            if (!written && !AppHome::readOnly())
                VLOG_ERROR("credentials could not be written to %s", file.c_str());
            return;
        }
        m_lastWriteFailed = !written;
        if (written) {
            m_failureLogged = false;
            return;
        }
        // A home that cannot be written said so once for every file.
        if (!m_failureLogged && !AppHome::readOnly())
            VLOG_ERROR("credentials could not be written to %s; kept in memory until the next change",
                       file.c_str());
        m_failureLogged = true;
    });
}

bool CredentialStore::set(std::string_view key, std::string_view secret)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    if (m_blocked)
        return false;
    // The entries are what the file holds or will: a secret set again
    // unchanged (the saved accounts, at every refresh of the profile) costs
    // no write and no sync of the disk.
    if (auto it = m_entries.find(std::string(key)); it != m_entries.end() && it->second == secret)
        return !m_lastWriteFailed;
    m_entries[std::string(key)] = std::string(secret);
    saveLocked();
    return !m_lastWriteFailed;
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
    if (m_blocked)
        return false;
    if (m_entries.erase(std::string(key)) == 0)
        return !m_lastWriteFailed;
    saveLocked();
    return !m_lastWriteFailed;
}

bool CredentialStore::flush()
{
    std::vector<std::filesystem::path> files;
    {
        std::lock_guard lock(m_lock);
        // Copies for the files of homes before, then for this one's.
        files = std::exchange(m_leftFiles, {});
        // A store that changed nothing has nothing on its way.
        if (!m_handed && files.empty())
            return !m_blocked;
        // A failed write is tried once more: the entries are all in memory.
        if (m_handed && m_lastWriteFailed)
            saveLocked();
        if (m_handed)
            files.push_back(m_file);
    }
    // The writer's done call takes the lock: it is not held while waiting.
    for (const auto& file : files)
        DiskWriter::shared().flush(file);
    std::lock_guard lock(m_lock);
    return m_handed ? !m_lastWriteFailed : !m_blocked;
}

} // namespace platform
