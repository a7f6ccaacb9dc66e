// Downloads files by URL into a cache folder under Documents and tells the
// screens that wait for them about progress and completion. A URL has one
// cache file, named by the MD5 of the URL, so a cached file is never fetched
// again, and a URL never downloads twice at once: later requesters join the
// running download.
//
// Downloads are started, joined and their blocks removed on the main thread,
// and every block is called there. Transfer events arrive on the manager's
// own operation queue, which checks and stores the file and hands the reports
// to the main thread; the block tables are touched only on the main thread.
#pragma once

#include "platform/BoundCall.h"
#include "platform/CallbackScope.h"
#include "platform/HttpClient.h"
#include "platform/OperationQueue.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Why a download failed. Answers that are not the file (a text or HTML page)
// have the URL text as domain, code -2016 and "ERROR_NAME" = "NOT A BINARY
// FILE" in userInfo.
struct XXDownLoadError {
    enum class Kind {
        Network,        // the transfer failed; code is the client's error code
        BadStatus,      // an HTTP status other than 2xx; code is the status
        NotBinaryFile,  // a text answer
        CopyFailed,     // the file could not be stored in the cache
    };
    Kind kind = Kind::Network;
    std::string domain;
    int64_t code = 0;
    nlohmann::json userInfo;
    std::string message;
};

class XXDownLoadManager {
public:
    // (progress 0 to 1, URL); its maker says what it lives by (BoundCall.h).
    using ProgressBlock = platform::BoundCall<void(float progress, const std::string& url)>;
    // (URL, cache file path, YES on success, the error of a failure)
    using CompleteBlock = platform::BoundCall<void(const std::string& url, const std::string& localPath, bool complete,
                                                   const std::optional<XXDownLoadError>& error)>;
    // Blocks are held by shared pointer: adding the same one twice keeps one.
    using ProgressCallBack = std::shared_ptr<const ProgressBlock>;
    using CompleteCallBack = std::shared_ptr<const CompleteBlock>;

    static constexpr int64_t kNotBinaryFileCode = -2016;

    static XXDownLoadManager& instance();

    // A manager of its own over the given client (tests); instance() uses the
    // shared client.
    explicit XXDownLoadManager(platform::HttpClient& client = platform::HttpClient::shared());
    // Waits for the transfer events in flight; downloads still running are
    // cancelled and report nothing.
    ~XXDownLoadManager();
    XXDownLoadManager(const XXDownLoadManager&) = delete;
    XXDownLoadManager& operator=(const XXDownLoadManager&) = delete;

    static ProgressCallBack progressBlock(ProgressBlock block);
    static CompleteCallBack completeBlock(CompleteBlock block);

    // Documents + "/XXDownLoadPath/", created when missing.
    std::string getLocalPath();
    // The cache folder + MD5 of the URL + "." + the extension of the URL's path
    // when it is 1 to 8 letters or digits (else nothing after the ".").
    std::string localPathWithNetUrl(const std::string& url);
    // The cache file is there, whole (the size its download ended with, kept
    // beside it once the file and its folder were synced), and no download of
    // the URL runs. A file that is not is fetched again.
    bool isLocalWithUrl(const std::string& url);

    // True when a new download was started. A cached URL calls the completion
    // block at once with success; a running one gets the blocks added.
    bool downloadWithUrl(const std::string& url, ProgressCallBack progress, CompleteCallBack complete);
    bool addCompleteCallBack(CompleteCallBack complete, const std::string& url);
    bool addProgressCallBack(ProgressCallBack progress, const std::string& url);
    void removeComplete(const std::string& url);
    void removeProgress(const std::string& url);
    bool deleteWithNetUrl(const std::string& url);
    // Stores bytes made here rather than downloaded (a blurred copy of a
    // picture) as the cache file of `url`, whole as a finished download is.
    // Any thread: it touches only the files.
    bool storeWithNetUrl(const std::string& url, std::span<const uint8_t> bytes);

private:
    struct Download;

    // Transfer events, on operationQueue.
    void didWriteData(const std::shared_ptr<Download>& download, const platform::HttpProgress& progress);
    void didComplete(const std::shared_ptr<Download>& download, platform::HttpResponse& response);
    void fail(const std::shared_ptr<Download>& download, XXDownLoadError error);

    // Main thread.
    void callBackProgress(double progress, const std::string& url);
    void callBackComplete(const std::shared_ptr<Download>& download, bool isComplete,
                          const std::optional<XXDownLoadError>& error);
    void forget(const std::shared_ptr<Download>& download);

    platform::HttpClient& m_client;
    std::map<std::string, std::vector<CompleteCallBack>> callBackDict;
    std::map<std::string, std::vector<ProgressCallBack>> progressDict;
    std::map<std::string, std::shared_ptr<Download>> downLoadDict;
    std::map<std::string, int64_t> sizeDict;  // guarded by sizeLock
    std::mutex sizeLock;
    // Transfers whose completion has not finished on operationQueue yet.
    std::mutex m_pendingLock;
    std::condition_variable m_pendingDone;
    int m_pending = 0;
    uint64_t m_nextTemp = 1;
    // The reports posted to the main loop end with the manager; songs are
    // anyone's, so a log-out drops none. Not last as is usual: the queue's
    // transfer events bind with it, so it goes after the queue.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
    platform::OperationQueue operationQueue;
};
