/*
 * Downloads files by URL into a cache folder, with one transfer per URL that later callers join. A
 * file already whole is answered at once; otherwise the transfer fills a temporary file,
 * didComplete checks and stores it on the operation queue, and the reports are posted to the main
 * loop. The download and callback tables have no lock, so calls that touch them belong on the main
 * loop, while the sizes and the pending count have locks of their own. A finished download leaves
 * the tables before its complete blocks run.
 */
#include "foundation/XXDownLoadManager.h"

#include "foundation/VMStringCategory.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

using platform::HttpClient;
using platform::HttpProgress;
using platform::HttpRequest;
using platform::HttpResponse;

namespace {

bool containsText(const std::optional<std::string>& value)
{
    // A missing header does not speak against the file.
    if (!value)
        return false;
    std::string lower = *value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("text") != std::string::npos;
}

// The extension of the URL's path (the query and fragment are not part of
// it), kept only when it is 1 to 8 letters or digits: nothing else of the URL
// may reach a file name.
std::string pathExtension(std::string_view url)
{
    std::string_view rest = url;
    auto scheme = rest.find("://");
    if (scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        auto pathStart = rest.find_first_of("/?#");
        rest = (pathStart == std::string_view::npos || rest[pathStart] != '/') ? std::string_view()
                                                                               : rest.substr(pathStart);
    }
    // Cut before the dot is searched: "/a.mp3?x=b.exe" gives "mp3".
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto slash = rest.rfind('/');
    // Only the last path part counts, so the dot in "/v1.2/song" is not taken.
    std::string_view component = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    auto dot = component.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string_view extension = component.substr(dot + 1);
    if (extension.empty() || extension.size() > 8 ||
        !std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c); }))
        return {};
    return std::string(extension);
}

// Where the size a cache file had when its download ended is kept: a file is
// trusted only while it still has it, so one cut short (a full disk, a kill
// before the disk had it, a hand) is fetched again.
std::filesystem::path wholeRecord(const std::filesystem::path& cacheFile)
{
    auto record = cacheFile;
    record += ".whole";
    return record;
}

bool syncFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // The close comes first in the condition, so the descriptor is released even when the sync
    // failed.
    return ::close(fd) == 0 && synced;
}

// Puts the downloaded file in place under its final name in one step, synced
// first, so a half-copied file is never taken for a cached one; then records
// its size, which syncs the folder with the rename in it.
bool storeFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Measured before the move, since the source path is gone after the rename.
    std::error_code ec;
    const auto size = std::filesystem::file_size(from, ec);
    if (ec)
        return false;
    // A file of the name the record no longer vouches for from here on.
    platform::files::remove(wholeRecord(to));
    if (syncFile(from))
        std::filesystem::rename(from, to, ec);
    else
        ec = std::make_error_code(std::errc::io_error);
    if (ec) {
        // A rename fails across file systems, so the bytes are copied next to the target first;
        // the last step is then a rename within one folder.
        auto sibling = to;
        sibling += ".incoming";
        ec.clear();
        std::filesystem::copy_file(from, sibling, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec && !syncFile(sibling))
            ec = std::make_error_code(std::errc::io_error);
        if (!ec)
            std::filesystem::rename(sibling, to, ec);
        if (ec) {
            std::error_code ignored;
            std::filesystem::remove(sibling, ignored);
            return false;
        }
        // A temporary file that cannot be removed does not undo the store: this error is not
        // looked at.
        std::filesystem::remove(from, ec);
    }
    // Written last: if the process dies before this, the file has no record and isWhole turns it
    // down.
    return platform::files::writeAtomic(wholeRecord(to), std::to_string(size));
}

// Whether the cache file is there with the size its download ended with.
bool isWhole(const std::filesystem::path& cacheFile)
{
    const auto recorded = platform::files::readText(wholeRecord(cacheFile));
    if (!recorded)
        return false;
    uint64_t size = 0;
    const auto [end, rc] = std::from_chars(recorded->data(), recorded->data() + recorded->size(), size);
    std::error_code ec;
    // The whole record must be a number, so "123x" or an empty record fails. The error code is
    // read after file_size has set it.
    return rc == std::errc() && end == recorded->data() + recorded->size()
        && std::filesystem::file_size(cacheFile, ec) == size && !ec;
}

} // namespace

// One attempt at a URL, shared by the table and the transfer's callbacks. Its address tells it
// from a later attempt at the same URL.
struct XXDownLoadManager::Download {
    std::string url;
    std::string cachePath;
    std::filesystem::path tempFile;
    std::shared_ptr<platform::HttpTask> task;
};

XXDownLoadManager& XXDownLoadManager::instance()
{
    // Lives to the end of the process: transfer events may still arrive at exit.
    static auto* manager = new XXDownLoadManager();
    return *manager;
}

XXDownLoadManager::XXDownLoadManager(HttpClient& client)
    : m_client(client)
    , operationQueue("XXDownLoadManager")
{
}

XXDownLoadManager::~XXDownLoadManager()
{
    // The reports still on the main loop use the lists torn down here.
    m_scope.invalidate();
    for (auto& [url, download] : downLoadDict) {
        if (download->task)
            download->task->cancel();
    }
    // The completions use this object, so the destructor waits for the count to reach zero, ten
    // seconds at most.
    std::unique_lock guard(m_pendingLock);
    if (!m_pendingDone.wait_for(guard, std::chrono::seconds(10), [&] { return m_pending == 0; }))
        VLOG_ERROR("%d downloads did not end", m_pending);
}

XXDownLoadManager::ProgressCallBack XXDownLoadManager::progressBlock(ProgressBlock block)
{
    // The shared pointer gives a block an identity, which the add methods use to find duplicates;
    // std::function itself cannot be compared. An empty function becomes null and is later
    // ignored.
    return block ? std::make_shared<const ProgressBlock>(std::move(block)) : nullptr;
}

XXDownLoadManager::CompleteCallBack XXDownLoadManager::completeBlock(CompleteBlock block)
{
    return block ? std::make_shared<const CompleteBlock>(std::move(block)) : nullptr;
}

std::string XXDownLoadManager::getLocalPath()
{
    auto folder = platform::AppHome::documents() / "XXDownLoadPath";
    if (!platform::files::exists(folder))
        platform::files::createDirectory(folder);
    // Ends with a slash because localPathWithNetUrl appends the file name directly.
    return folder.string() + "/";
}

std::string XXDownLoadManager::localPathWithNetUrl(const std::string& url)
{
    // The hash covers the whole URL, so two URLs that differ only in the query have separate
    // files. Without an extension the name ends in the dot.
    return getLocalPath() + VMStringCategory::MD5(url) + "." + pathExtension(url);
}

bool XXDownLoadManager::isLocalWithUrl(const std::string& url)
{
    // A URL still being downloaded is not local, even if a whole file from earlier is there.
    return downLoadDict.find(url) == downLoadDict.end() && isWhole(localPathWithNetUrl(url));
}

bool XXDownLoadManager::downloadWithUrl(const std::string& url, ProgressCallBack progress, CompleteCallBack complete)
{
    if (url.empty())
        return false;
    if (isLocalWithUrl(url)) {
        // Called before this method returns, and without any progress report. The result is true
        // only when a new transfer was started, so both this case and joining give false.
        if (complete && *complete)
            (*complete)(url, localPathWithNetUrl(url), true, std::nullopt);
        return false;
    }
    if (downLoadDict.find(url) != downLoadDict.end()) {
        addCompleteCallBack(complete, url);
        addProgressCallBack(progress, url);
        return false;
    }

    auto download = std::make_shared<Download>();
    download->url = url;
    download->cachePath = localPathWithNetUrl(url);
    auto tempFolder = platform::AppHome::tmp() / "XXDownLoadPath";
    platform::files::createDirectory(tempFolder);
    // The counter gives each attempt its own file, so a retry does not write into the one an
    // earlier attempt used.
    download->tempFile = tempFolder / (VMStringCategory::MD5(url) + "-" + std::to_string(m_nextTemp++));
    {
        // A size left by an earlier download of the URL may no longer hold.
        std::lock_guard guard(sizeLock);
        sizeDict.erase(url);
    }
    // Entered before the callbacks are added: addCompleteCallBack asks isLocalWithUrl, which says
    // no for a listed URL, so the block is kept for the end.
    downLoadDict[url] = download;
    addCompleteCallBack(complete, url);
    addProgressCallBack(progress, url);

    HttpRequest request = HttpRequest::get(url);
    request.downloadFile = download->tempFile;
    {
        // Counted before the send, as the completion may run on its queue before send returns.
        std::lock_guard guard(m_pendingLock);
        ++m_pending;
    }
    // Songs are anyone's, and the manager counts every download out.
    download->task = m_client.send(
        std::move(request),
        platform::sessionFree([this, download](HttpResponse& response) {
            didComplete(download, response);
            // Counted down after didComplete has finished with the manager. The notify stays under
            // the lock, so the waiting destructor cannot go on and destroy the condition variable
            // during it.
            std::lock_guard guard(m_pendingLock);
            --m_pending;
            m_pendingDone.notify_all();
        }),
        HttpClient::onQueue(operationQueue),
        platform::sessionFree([this, download](const HttpProgress& progress) { didWriteData(download, progress); }));
    return true;
}

bool XXDownLoadManager::addCompleteCallBack(CompleteCallBack complete, const std::string& url)
{
    if (!complete || !*complete)
        return false;
    if (isLocalWithUrl(url)) {
        (*complete)(url, localPathWithNetUrl(url), true, std::nullopt);
        return false;
    }
    auto& list = callBackDict[url];
    // Compares pointers: the same shared block is added once, while two blocks made from equal
    // code are both kept.
    if (std::find(list.begin(), list.end(), complete) != list.end())
        return false;
    list.push_back(std::move(complete));
    return true;
}

bool XXDownLoadManager::addProgressCallBack(ProgressCallBack progress, const std::string& url)
{
    if (!progress || !*progress)
        return false;
    auto& list = progressDict[url];
    if (std::find(list.begin(), list.end(), progress) != list.end())
        return false;
    list.push_back(std::move(progress));
    return true;
}

void XXDownLoadManager::removeComplete(const std::string& url)
{
    // Drops the blocks of all callers for this URL; the transfer itself goes on.
    callBackDict.erase(url);
}

void XXDownLoadManager::removeProgress(const std::string& url)
{
    progressDict.erase(url);
}

bool XXDownLoadManager::deleteWithNetUrl(const std::string& url)
{
    const std::filesystem::path cacheFile = localPathWithNetUrl(url);
    // The record goes first, so a stop between the two steps leaves a file that isWhole rejects.
    platform::files::remove(wholeRecord(cacheFile));
    platform::files::remove(cacheFile);
    return true;
}

bool XXDownLoadManager::storeWithNetUrl(const std::string& url, std::span<const uint8_t> bytes)
{
    const std::filesystem::path cacheFile = localPathWithNetUrl(url);
    platform::files::remove(wholeRecord(cacheFile));
    // The new record is written only after the bytes are in place, so it never describes a file
    // that failed to be written.
    return platform::files::writeAtomic(cacheFile, bytes)
        && platform::files::writeAtomic(wholeRecord(cacheFile), std::to_string(bytes.size()));
}

void XXDownLoadManager::didWriteData(const std::shared_ptr<Download>& download, const HttpProgress& progress)
{
    int64_t size = 0;
    {
        std::lock_guard guard(sizeLock);
        auto it = sizeDict.find(download->url);
        // The first known length is kept for the whole transfer. With 1000 expected, 250 received
        // bytes report 0.25.
        if (it == sizeDict.end() && progress.expectedToReceive >= 0)
            it = sizeDict.emplace(download->url, progress.expectedToReceive).first;
        if (it != sizeDict.end())
            size = it->second;
    }
    // Without a known length the progress stays 0 until the end reports 1.
    double fraction = size > 0 ? static_cast<double>(progress.received) / static_cast<double>(size) : 0.0;
    platform::MainLoop::main().post(
        m_scope.bind([this, url = download->url, fraction] { callBackProgress(fraction, url); }));
}

void XXDownLoadManager::didComplete(const std::shared_ptr<Download>& download, HttpResponse& response)
{
    const std::string& url = download->url;
    if (response.error) {
        fail(download, {XXDownLoadError::Kind::Network, "HttpClient", static_cast<int64_t>(response.error.code),
                        nullptr, response.error.message});
        return;
    }
    if (response.status < 200 || response.status >= 300) {
        fail(download, {XXDownLoadError::Kind::BadStatus, url, response.status, {{"ERROR_NAME", "BAD HTTP STATUS"}},
                        "HTTP status " + std::to_string(response.status)});
        return;
    }
    // A successful status is not enough: a web page sent in place of the file is refused by its
    // text type.
    if (containsText(response.header("Content-Transfer-Encoding")) || containsText(response.header("Content-Type"))) {
        fail(download, {XXDownLoadError::Kind::NotBinaryFile, url, kNotBinaryFileCode,
                        {{"ERROR_NAME", "NOT A BINARY FILE"}}, "NOT A BINARY FILE"});
        return;
    }
    if (!storeFile(download->tempFile, download->cachePath)) {
        fail(download, {XXDownLoadError::Kind::CopyFailed, url, -1, {{"ERROR_NAME", "COPY FAILED"}},
                        "the file could not be stored in the cache"});
        return;
    }
    // Both reports share one task, so listeners hear progress 1 before completion.
    platform::MainLoop::main().post(m_scope.bind([this, download] {
        callBackProgress(1.0, download->url);
        callBackComplete(download, true, std::nullopt);
    }));
}

void XXDownLoadManager::fail(const std::shared_ptr<Download>& download, XXDownLoadError error)
{
    platform::files::remove(download->tempFile);
    {
        std::lock_guard guard(sizeLock);
        sizeDict.erase(download->url);
    }
    VLOG_INFO("download of %s failed: %s", download->url.c_str(), error.message.c_str());
    platform::MainLoop::main().post(m_scope.bind([this, download, error = std::move(error)] {
        // Deleted before the blocks run, because a block may start the URL again.
        deleteWithNetUrl(download->url);
        callBackComplete(download, false, error);
    }));
}

void XXDownLoadManager::callBackProgress(double progress, const std::string& url)
{
    auto it = progressDict.find(url);
    if (it == progressDict.end())
        return;
    auto blocks = it->second;  // a block may change the table
    for (const auto& block : blocks)
        (*block)(static_cast<float>(progress), url);
}

void XXDownLoadManager::callBackComplete(const std::shared_ptr<Download>& download, bool isComplete,
                                         const std::optional<XXDownLoadError>& error)
{
    // Copied because forget erases the list just below.
    std::vector<CompleteCallBack> blocks;
    if (auto it = callBackDict.find(download->url); it != callBackDict.end())
        blocks = it->second;
    // The download is over before anyone hears of it, so a block may start the
    // URL again (after a failure) without its new blocks being dropped.
    forget(download);
    for (const auto& block : blocks)
        (*block)(download->url, download->cachePath, isComplete, error);
}

void XXDownLoadManager::forget(const std::shared_ptr<Download>& download)
{
    callBackDict.erase(download->url);
    progressDict.erase(download->url);
    auto it = downLoadDict.find(download->url);
    // Erases the entry only if it is still this attempt, leaving a newer download of the same URL
    // in place.
    if (it != downLoadDict.end() && it->second == download)
        downLoadDict.erase(it);
}
