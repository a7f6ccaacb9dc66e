#include "foundation/XXDownLoadManager.h"

#include "foundation/VMStringCategory.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <algorithm>
#include <cctype>
#include <system_error>

using platform::HttpClient;
using platform::HttpProgress;
using platform::HttpRequest;
using platform::HttpResponse;

namespace {

bool containsText(const std::optional<std::string>& value)
{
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
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto slash = rest.rfind('/');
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

// Puts the downloaded file in place under its final name in one step, so a
// half-copied file is never taken for a cached one.
bool storeFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec)
        return true;
    auto sibling = to;
    sibling += ".incoming";
    std::filesystem::copy_file(from, sibling, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec)
        std::filesystem::rename(sibling, to, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(sibling, ignored);
        return false;
    }
    std::filesystem::remove(from, ec);
    return true;
}

} // namespace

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
    , m_self(std::make_shared<XXDownLoadManager*>(this))
    , operationQueue("XXDownLoadManager")
{
}

XXDownLoadManager::~XXDownLoadManager()
{
    m_self.reset();
    for (auto& [url, download] : downLoadDict) {
        if (download->task)
            download->task->cancel();
    }
    std::unique_lock guard(m_pendingLock);
    if (!m_pendingDone.wait_for(guard, std::chrono::seconds(10), [&] { return m_pending == 0; }))
        VLOG_ERROR("%d downloads did not end", m_pending);
}

XXDownLoadManager::ProgressCallBack XXDownLoadManager::progressBlock(ProgressBlock block)
{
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
    return folder.string() + "/";
}

std::string XXDownLoadManager::localPathWithNetUrl(const std::string& url)
{
    return getLocalPath() + VMStringCategory::MD5(url) + "." + pathExtension(url);
}

bool XXDownLoadManager::isLocalWithUrl(const std::string& url)
{
    return platform::files::exists(localPathWithNetUrl(url)) && downLoadDict.find(url) == downLoadDict.end();
}

bool XXDownLoadManager::downloadWithUrl(const std::string& url, ProgressCallBack progress, CompleteCallBack complete)
{
    if (url.empty())
        return false;
    if (isLocalWithUrl(url)) {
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
    download->tempFile = tempFolder / (VMStringCategory::MD5(url) + "-" + std::to_string(m_nextTemp++));
    {
        // A size left by an earlier download of the URL may no longer hold.
        std::lock_guard guard(sizeLock);
        sizeDict.erase(url);
    }
    downLoadDict[url] = download;
    addCompleteCallBack(complete, url);
    addProgressCallBack(progress, url);

    HttpRequest request = HttpRequest::get(url);
    request.downloadFile = download->tempFile;
    // Songs are anyone's, and the manager counts every download out.
    request.sessionFree = true;
    {
        std::lock_guard guard(m_pendingLock);
        ++m_pending;
    }
    download->task = m_client.send(
        std::move(request),
        [this, download](HttpResponse& response) {
            didComplete(download, response);
            std::lock_guard guard(m_pendingLock);
            --m_pending;
            m_pendingDone.notify_all();
        },
        HttpClient::onQueue(operationQueue),
        [this, download](const HttpProgress& progress) { didWriteData(download, progress); });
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
    callBackDict.erase(url);
}

void XXDownLoadManager::removeProgress(const std::string& url)
{
    progressDict.erase(url);
}

bool XXDownLoadManager::deleteWithNetUrl(const std::string& url)
{
    platform::files::remove(localPathWithNetUrl(url));
    return true;
}

void XXDownLoadManager::didWriteData(const std::shared_ptr<Download>& download, const HttpProgress& progress)
{
    int64_t size = 0;
    {
        std::lock_guard guard(sizeLock);
        auto it = sizeDict.find(download->url);
        if (it == sizeDict.end() && progress.expectedToReceive >= 0)
            it = sizeDict.emplace(download->url, progress.expectedToReceive).first;
        if (it != sizeDict.end())
            size = it->second;
    }
    // Without a known length the progress stays 0 until the end reports 1.
    double fraction = size > 0 ? static_cast<double>(progress.received) / static_cast<double>(size) : 0.0;
    platform::MainLoop::main().post([self = std::weak_ptr(m_self), url = download->url, fraction] {
        if (auto alive = self.lock())
            (*alive)->callBackProgress(fraction, url);
    });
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
    platform::MainLoop::main().post([self = std::weak_ptr(m_self), download] {
        auto alive = self.lock();
        if (!alive)
            return;
        XXDownLoadManager& manager = **alive;
        manager.callBackProgress(1.0, download->url);
        manager.callBackComplete(download, true, std::nullopt);
    });
}

void XXDownLoadManager::fail(const std::shared_ptr<Download>& download, XXDownLoadError error)
{
    platform::files::remove(download->tempFile);
    {
        std::lock_guard guard(sizeLock);
        sizeDict.erase(download->url);
    }
    VLOG_INFO("download of %s failed: %s", download->url.c_str(), error.message.c_str());
    platform::MainLoop::main().post([self = std::weak_ptr(m_self), download, error = std::move(error)] {
        auto alive = self.lock();
        if (!alive)
            return;
        XXDownLoadManager& manager = **alive;
        manager.deleteWithNetUrl(download->url);
        manager.callBackComplete(download, false, error);
    });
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
    if (it != downLoadDict.end() && it->second == download)
        downLoadDict.erase(it);
}
