/*
 * Runs HTTP requests through libcurl's multi interface, on one worker thread per client. A request
 * is wrapped in an HttpTransfer and queued under a lock; the worker prepares its easy handle,
 * drives it, follows redirects, and ends it on an answer, an error, a cancel or an idle time-out.
 * The libcurl callbacks fill the response on that thread and raise counts on the HttpTask, which
 * the worker, the deliveries and the cancelling caller share. The result and the progress reports
 * leave through the request's delivery, which decides where the caller's code runs. A handle must
 * leave the multi handle before its transfer is destroyed.
 */
#include "platform/HttpClient.h"
#include "platform/HttpInFlight.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/OperationQueue.h"
#include "platform/Percent.h"
#include "platform/RefusalLog.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // tolower is undefined for negative values, hence the casts: a byte above 127 may be negative
    // as a plain char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The end also loses CR and LF, because libcurl hands over header lines with their line ending
    // still on.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Answers -1 for whatever is not a plain length: empty text, a negative number, one too large for
// 64 bits, or trailing characters. " 1234\r\n" gives 1234, "12x" gives -1.
int64_t parseLength(std::string_view text)
{
    text = trim(text);
    int64_t value = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        return -1;
    return value;
}

// A callback that stops a transfer ends up in the default branch as a write error; the worker
// replaces that code from the transfer's writeFailed and tooLarge flags.
HttpErrorCode mapCurlCode(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpErrorCode::None;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpErrorCode::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpErrorCode::CannotResolve;
    case CURLE_COULDNT_CONNECT:
        return HttpErrorCode::CannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return HttpErrorCode::Tls;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpErrorCode::TooManyRedirects;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpErrorCode::BadRequest;
    default:
        return HttpErrorCode::Network;
    }
}

// A reply past its request's limit is logged once for each address: a poll
// of a reply grown past it fails the same way at every turn.
void logTooLarge(const HttpRequest& request)
{
    static RefusalLog refusals;
    if (refusals.firstRefusalOf(request.url))
        VLOG_WARN("the reply of %s is refused: its body passes %lld bytes", request.url.c_str(),
                  static_cast<long long>(request.maxBodyBytes));
}

// libcurl's global set-up has to be done before the first handle is made, and several clients may
// be constructed at once on different threads; the others wait here until the first call is
// through.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// ---------------------------------------------------------------------------
// Requests and responses

HttpRequest HttpRequest::get(std::string url, const HttpFields& query)
{
    HttpRequest request;
    if (!query.empty()) {
        // Joins the query to whatever the URL already has: "/a" gets "?", "/a?x=1" gets "&", and
        // "/a?" or "/a?x=1&" get nothing more.
        char last = url.empty() ? '\0' : url.back();
        if (url.find('?') == std::string::npos)
            url += '?';
        else if (last != '?' && last != '&')
            url += '&';
        url += formEncode(query);
    }
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::postForm(std::string url, const HttpFields& fields)
{
    return post(std::move(url), formEncode(fields), "application/x-www-form-urlencoded");
}

HttpRequest HttpRequest::postJson(std::string url, const nlohmann::json& body)
{
    // Written compactly. With the replace handler, text that is not valid UTF-8 gets replacement
    // characters; the default handler would throw here.
    return post(std::move(url), body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                "application/json");
}

HttpRequest HttpRequest::postMultipart(std::string url, std::vector<HttpMultipartPart> parts)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    // No content type is set for the whole body: libcurl writes that header itself, as it alone
    // knows the boundary between the parts.
    request.body.kind = HttpBody::Kind::Multipart;
    request.body.parts = std::move(parts);
    return request;
}

HttpRequest HttpRequest::post(std::string url, std::string bytes, std::string contentType)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.body.kind = HttpBody::Kind::Bytes;
    request.body.bytes = std::move(bytes);
    request.body.contentType = std::move(contentType);
    return request;
}

// Keeps the order of the fields and repeated names: a=1, b=2, a=3 becomes "a=1&b=2&a=3". An empty
// value still gets its "=".
std::string HttpRequest::formEncode(const HttpFields& fields)
{
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += percentEscape(name);
        out += '=';
        out += percentEscape(value);
    }
    return out;
}

// When a header occurs several times, the first one is answered; the others are found only by
// going through headers.
std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

// The length the server declared, not the number of bytes received: a reply to HEAD can have one
// with an empty body. -1 when there is none or it is malformed.
int64_t HttpResponse::contentLength() const
{
    auto value = header("Content-Length");
    return value ? parseLength(*value) : -1;
}

// ---------------------------------------------------------------------------
// The worker

struct HttpTransfer {
    // Shared with the caller and with deliveries still on their way, so the counts and flags in it
    // outlive this transfer.
    std::shared_ptr<HttpTask> task;
    HttpRequest request;
    std::function<void(HttpResponse&)> completion;
    HttpClient::Progress progress;
    HttpDelivery delivery;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    FILE* file = nullptr;
    // These two tell why a callback stopped the transfer; libcurl itself only reports a write
    // error for both.
    bool writeFailed = false;
    bool tooLarge = false;
    int redirects = 0;
    // libcurl writes into this buffer for as long as the easy handle lives, so a transfer must
    // stay at one address and is held by unique_ptr throughout.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    HttpResponse response;
    int64_t received = 0;
    // Starts at -1 so that the first count, even zero, differs and sets the expected upload size.
    int64_t lastSent = -1;
    Clock::time_point lastActivity = Clock::now();

    // The easy handle goes before the MIME body and the header list, since it points to both until
    // it is cleaned up.
    ~HttpTransfer()
    {
        if (file)
            std::fclose(file);
        if (easy)
            curl_easy_cleanup(easy);
        if (mime)
            curl_mime_free(mime);
        if (headerList)
            curl_slist_free_all(headerList);
    }

    void postProgress()
    {
        if (!progress)
            return;
        // The version goes up before the pending flag is tested. A delivery clears the flag first
        // and compares versions after, so one of the two sides notices the new counts and no last
        // report is lost.
        ++task->m_progressVersion;
        if (!task->m_progressPending.exchange(true))
            deliverProgress(task, progress, delivery);
    }

    // One report at a time per task: the next is handed over only when the
    // previous has run, so reports never overtake each other even on a
    // concurrent queue; counts that moved meanwhile are reported then.
    static void deliverProgress(std::shared_ptr<HttpTask> task, HttpClient::Progress progress,
                                HttpDelivery delivery)
    {
        // The closure needs a delivery of its own to post the next report with, as this call's
        // parameter is gone by the time it runs.
        HttpDelivery again = delivery;
        delivery([task = std::move(task), progress = std::move(progress), again = std::move(again)] {
            uint64_t version = report(*task, progress, false);
            task->m_progressPending = false;
            // The worker may set the flag again between these steps; the exchange lets just one
            // side hand over the next report.
            if (task->m_progressVersion != version && !task->m_cancelled && !task->m_completed &&
                !task->m_progressPending.exchange(true))
                deliverProgress(task, progress, again);
        });
    }

    // Calls the progress block with the latest counts (only when they moved
    // since the last report, for the one made just before the completion).
    // Answers the version reported.
    static uint64_t report(HttpTask& task, const HttpClient::Progress& progress, bool beforeCompletion)
    {
        // Held while the progress block runs, so a report on its way and the one made before the
        // completion cannot overlap on a concurrent queue.
        std::lock_guard guard(task.m_progressLock);
        // Read before the counts. Bytes that arrive in between raise the version past this one and
        // cause another report; read afterwards, it could mark counts as reported that were not.
        uint64_t version = task.m_progressVersion;
        if (task.m_cancelled || (task.m_completed && !beforeCompletion))
            return version;
        if (beforeCompletion && version == task.m_reportedVersion)
            return version;
        HttpProgress counts;
        counts.received = task.m_received;
        counts.expectedToReceive = task.m_expectedToReceive;
        counts.sent = task.m_sent;
        counts.expectedToSend = task.m_expectedToSend;
        progress(counts);
        task.m_reportedVersion = version;
        return version;
    }

    // Called once for each header line, with text that is not zero-terminated. Any answer other
    // than the full length makes libcurl abort the transfer.
    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<HttpTransfer*>(user);
        size_t length = size * count;
        std::string_view line(data, length);
        self->lastActivity = Clock::now();
        if (line.starts_with("HTTP/")) {
            // A new response starts (after a redirect or an interim 1xx reply):
            // only the last one's headers describe the body.
            self->response.headers.clear();
            self->task->m_expectedToReceive = -1;
            return length;
        }
        // The blank line that ends the headers has no colon and is passed over here.
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return length;
        std::string name(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        if (equalsIgnoringCase(name, "Content-Length")) {
            self->task->m_expectedToReceive = parseLength(value);
            // Refuses an oversized reply before its body is read. An unknown length of -1 passes
            // this test and is left to onBody; a limit of zero means none.
            if (self->request.maxBodyBytes > 0 && parseLength(value) > self->request.maxBodyBytes) {
                self->tooLarge = true;
                return 0;
            }
        }
        self->response.headers.emplace_back(std::move(name), std::move(value));
        return length;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<HttpTransfer*>(user);
        size_t length = size * count;
        self->lastActivity = Clock::now();
        // Tested before the bytes are stored, so no more than the limit is ever kept, whatever
        // length was declared. With a limit of 1000 and 900 received, a chunk of 100 is taken and
        // one of 101 ends the transfer.
        if (self->request.maxBodyBytes > 0
            && self->received + static_cast<int64_t>(length) > self->request.maxBodyBytes) {
            self->tooLarge = true;
            return 0;
        }
        if (self->file) {
            if (std::fwrite(data, 1, length, self->file) != length) {
                self->writeFailed = true;
                return 0;
            }
        } else {
            self->response.body.insert(self->response.body.end(), reinterpret_cast<uint8_t*>(data),
                                       reinterpret_cast<uint8_t*>(data) + length);
        }
        // The counts are raised before postProgress moves the version, so a report that sees the
        // new version also sees these bytes.
        self->received += static_cast<int64_t>(length);
        self->task->m_received = self->received;
        self->postProgress();
        return length;
    }

    static int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
    {
        auto* self = static_cast<HttpTransfer*>(user);
        // libcurl calls this regularly even when nothing moves, so only a changed upload count may
        // refresh lastActivity; otherwise a stalled request would never time out.
        if (ulNow != self->lastSent) {
            self->lastSent = ulNow;
            self->lastActivity = Clock::now();
            self->task->m_sent = ulNow;
            // libcurl gives zero for an unknown total; the task says -1 for that.
            self->task->m_expectedToSend = ulTotal > 0 ? ulTotal : -1;
            if (ulNow > 0)
                self->postProgress();
        }
        return 0;
    }

    // Lets go of the finished hop of a redirect, so that setUp can prepare the
    // next request on a fresh handle (the download file starts over).
    void resetForRedirect(HttpRequest next)
    {
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
        // Each pointer is nulled once released, because the destructor frees what is left if the
        // next setUp fails halfway.
        if (easy) {
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        if (mime) {
            curl_mime_free(mime);
            mime = nullptr;
        }
        if (headerList) {
            curl_slist_free_all(headerList);
            headerList = nullptr;
        }
        errorBuffer[0] = 0;
        response.body.clear();
        response.headers.clear();
        received = 0;
        task->m_received = 0;
        lastSent = -1;
        lastActivity = Clock::now();
        ++redirects;
        // Replaced last: until the cleanup above, the old easy handle could still point into the
        // old request's body.
        request = std::move(next);
    }

    // Prepares the easy handle; the error when the request cannot be sent.
    HttpError setUp(CURLSH* share)
    {
        // An early return may leave the handle, lists and file half prepared. The callers then
        // pass the transfer to complete, which reads what it can and destroys it.
        easy = curl_easy_init();
        if (!easy)
            return {HttpErrorCode::Network, "out of memory"};
        const HttpRequest& r = request;
        if (hasLineBreak(r.url) || hasLineBreak(r.method) || r.method.empty())
            return {HttpErrorCode::BadRequest, "malformed URL or method"};

        // Lets the worker get from a finished easy handle back to its transfer.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        // The handles run on a thread of their own, where libcurl must not use signals for its
        // time-outs.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed by the worker (nextRedirectRequest), never by
        // libcurl, which would carry the body and headers along unchecked.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 requires the certificate to match the host name, on top of the check of its
        // chain above.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        // The shorter of the two time-outs counts: 5 s in all and 10 s to connect gives 5 s. At
        // least 1 ms is passed, because libcurl takes zero as its own long default.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<int64_t>(1, std::min(r.timeout, r.connectTimeout).count())));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onTransferInfo);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // Progress is off by default in libcurl, and onTransferInfo would not be called without
        // this.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

        bool hasContentType = false;
        for (const auto& [name, value] : r.headers) {
            // A line break or a colon in the name would let one field turn into another header or
            // spill into the body.
            if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
                return {HttpErrorCode::BadRequest, "malformed header"};
            if (equalsIgnoringCase(name, "Content-Type"))
                hasContentType = true;
            // libcurl's own notation: "Name;" sends a header with an empty value, while "Name:"
            // would suppress the header.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            // The line is copied into the list, so the temporary may go; the list itself must live
            // until the easy handle is gone.
            headerList = curl_slist_append(headerList, line.c_str());
        }
        // A Content-Type among the request's headers wins over the body's own, so two are never
        // sent.
        if (r.body.kind == HttpBody::Kind::Bytes && !hasContentType && !r.body.contentType.empty()) {
            if (hasLineBreak(r.body.contentType))
                return {HttpErrorCode::BadRequest, "malformed content type"};
            headerList = curl_slist_append(headerList, ("Content-Type: " + r.body.contentType).c_str());
        }
        // No "Expect: 100-continue" round trip before larger bodies.
        headerList = curl_slist_append(headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

        if (r.body.kind == HttpBody::Kind::Multipart) {
            mime = curl_mime_init(easy);
            for (const auto& part : r.body.parts) {
                curl_mimepart* p = curl_mime_addpart(mime);
                curl_mime_name(p, part.name.c_str());
                // Copies the data. The explicit size keeps zero bytes inside a part from cutting
                // it short.
                curl_mime_data(p, part.data.data(), part.data.size());
                if (!part.fileName.empty()) {
                    curl_mime_filename(p, part.fileName.c_str());
                    curl_mime_type(p, part.contentType.empty() ? "application/octet-stream" : part.contentType.c_str());
                } else if (!part.contentType.empty()) {
                    curl_mime_type(p, part.contentType.c_str());
                }
            }
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
        } else if (r.body.kind == HttpBody::Kind::Bytes || r.method == "POST") {
            // A POST without a body also comes here: its stated size of zero sends an empty body,
            // where libcurl would otherwise ask a read callback for one.
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.bytes.size()));
            // Not copied: libcurl reads straight from request.body.bytes, which must stay
            // untouched until the handle is cleaned up.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.bytes.data());
        } else if (r.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        }
        // Changes only the word on the request line; how the body is sent was settled above. A PUT
        // with bytes is thus sent like a POST under another name, and a DELETE without a body like
        // a GET.
        if (r.method != "GET" && r.method != "POST" && r.method != "HEAD")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        // libcurl sends a request again, unasked, when a reused connection
        // turns out dead before any reply. A request that is not safe to repeat
        // (a payment, a gift, a follow) gets a connection of its own, so it is
        // sent at most once: if that connection dies, the request fails.
        if (r.changesState || (r.method != "GET" && r.method != "HEAD"))
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

        if (!r.downloadFile.empty()) {
            // Opening empties the file, so after a redirect nothing from the earlier hop remains
            // in front of the final body.
            file = std::fopen(r.downloadFile.c_str(), "wb");
            if (!file)
                return {HttpErrorCode::Io, "cannot open the download file"};
        }
        return {};
    }
};

// Owns the libcurl handles and the worker. Other threads only touch the queues under the lock, the
// id counter and curl_multi_wakeup; all else on the multi handle belongs to the worker while it
// runs.
struct HttpClient::Impl {
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;

    std::mutex lock;
    std::vector<std::unique_ptr<HttpTransfer>> incoming;  // guarded by lock
    std::vector<uint64_t> cancels;                    // guarded by lock
    bool stopping = false;                            // guarded by lock

    // Keyed by task identifier. Erasing one entry leaves iterators to the others valid, which the
    // time-out loop relies on.
    std::map<uint64_t, std::unique_ptr<HttpTransfer>> active;  // worker thread only
    std::atomic<uint64_t> nextId{1};
    std::thread worker;

    Impl()
    {
        globalInit();
        multi = curl_multi_init();
        share = curl_share_init();
        // Every handle runs on the worker thread, so the share needs no locks.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        // Started last, as run uses both handles at once.
        worker = std::thread([this] { run(); });
    }

    ~Impl()
    {
        {
            // The worker has to be joined before the active map is touched. Transfers still queued
            // or running are then dropped without their completions being called.
            std::lock_guard guard(lock);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        if (worker.joinable())
            worker.join();
        for (auto& [id, transfer] : active)
            curl_multi_remove_handle(multi, transfer->easy);
        // The transfers go before the share handle, which libcurl will not release while an easy
        // handle still uses it.
        active.clear();
        incoming.clear();
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }

    void submit(std::unique_ptr<HttpTransfer> transfer)
    {
        {
            std::lock_guard guard(lock);
            incoming.push_back(std::move(transfer));
        }
        // The worker may be asleep in curl_multi_poll. A wake-up sent while it is busy is not
        // lost: the next poll returns at once.
        curl_multi_wakeup(multi);
    }

    void requestCancel(uint64_t id)
    {
        {
            std::lock_guard guard(lock);
            cancels.push_back(id);
        }
        curl_multi_wakeup(multi);
    }

    // Hands the transfer's one completion to its delivery.
    static void complete(std::unique_ptr<HttpTransfer> transfer, HttpError error)
    {
        HttpTransfer& t = *transfer;
        HttpResponse response = std::move(t.response);
        response.error = std::move(error);
        // Null only when libcurl could not create the handle. Whatever is asked of it has to be
        // read before the transfer is destroyed below.
        if (t.easy) {
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            // Stays 0 when no reply came, for instance after a failed connection.
            response.status = status;
            long headerBytes = 0;
            curl_off_t bodyBytes = 0;
            curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &headerBytes);
            curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
            // True once any byte of the request went out, so a caller can tell a failure the
            // server cannot have seen from one it may have acted on. After redirects it speaks of
            // the last hop only.
            response.requestSent = headerBytes > 0 || bodyBytes > 0;
            char* effective = nullptr;
            if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
                response.url = effective;
        }
        response.redirectCount = t.redirects;
        if (response.url.empty())
            response.url = t.request.url;
        if (t.file) {
            // The last bytes reach the file only here, out of its buffer: a
            // full disk then leaves it cut short, which is no download.
            const bool closed = std::fclose(t.file) == 0;
            // Cleared even when closing failed, so that the destructor does not close it a second
            // time.
            t.file = nullptr;
            if (!closed && !response.error)
                response.error = {HttpErrorCode::Io, std::string("the download file could not be written: ")
                                                         + std::strerror(errno)};
        }
        std::filesystem::path file = t.request.downloadFile;
        if (!file.empty()) {
            std::error_code ec;
            // A failed request leaves no partial download behind, and response.file is set only
            // for a complete one.
            if (response.error)
                std::filesystem::remove(file, ec);
            else
                response.file = file;
        }
        if (response.error && response.error.code != HttpErrorCode::Cancelled)
            VLOG_DEBUG("%s failed: %s", t.request.url.c_str(), response.error.message.c_str());

        auto task = t.task;
        auto completion = std::move(t.completion);
        auto progress = std::move(t.progress);
        auto delivery = std::move(t.delivery);
        // Frees the handles here on the worker thread, before the caller's code can run; all the
        // closure needs has been moved out by now.
        transfer.reset();
        delivery([task, completion = std::move(completion), progress = std::move(progress),
                  response = std::move(response)]() mutable {
            // Lets at most one completion through, and from here on ordinary progress reports on
            // their way are dropped.
            if (task->m_completed.exchange(true))
                return;
            // The last counts are told before the completion, whatever reports
            // were still on their way.
            if (progress && !response.error)
                HttpTransfer::report(*task, progress, true);
            // The cancel came after the transfer had ended but before its completion ran. The
            // caller still gets Cancelled, without the reply, and a finished download is deleted.
            if (task->m_cancelled && response.error.code != HttpErrorCode::Cancelled) {
                if (!response.file.empty()) {
                    std::error_code ec;
                    std::filesystem::remove(response.file, ec);
                }
                HttpResponse cancelled;
                cancelled.url = std::move(response.url);
                cancelled.error = {HttpErrorCode::Cancelled, "cancelled"};
                response = std::move(cancelled);
            }
            if (completion)
                completion(response);
        });
    }

    // The next hop when the transfer ended on a redirect that is to be
    // followed, or the reason it is not; nothing when it answered.
    static std::optional<std::variant<HttpRequest, HttpError>> redirectOf(HttpTransfer& t)
    {
        if (!t.request.followRedirects)
            return std::nullopt;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // Other 3xx replies, such as 304, and a redirect without a location count as plain answers
        // and go to the caller.
        if ((status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            || curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return std::nullopt;
        // With a limit of 5, five redirects are followed and the sixth fails.
        if (t.redirects >= t.request.maxRedirects)
            return HttpError{HttpErrorCode::TooManyRedirects,
                             "more than " + std::to_string(t.request.maxRedirects) + " redirects"};
        // The location is an absolute URL owned by the easy handle, so it must be used before the
        // handle is cleaned up for the next hop.
        return nextRedirectRequest(t.request, status, location);
    }

    void restartForRedirect(std::map<uint64_t, std::unique_ptr<HttpTransfer>>::iterator it, HttpRequest next)
    {
        HttpTransfer& t = *it->second;
        // The entry stays in the active map under the same identifier, so a cancel still finds the
        // request during its next hop.
        curl_multi_remove_handle(multi, t.easy);
        t.resetForRedirect(std::move(next));
        // The new handle was not yet added to the multi handle, so this ends the transfer directly
        // and not through finishActive, which would remove it.
        if (HttpError problem = t.setUp(share)) {
            std::unique_ptr<HttpTransfer> transfer = std::move(it->second);
            active.erase(it);
            complete(std::move(transfer), std::move(problem));
            return;
        }
        curl_multi_add_handle(multi, t.easy);
    }

    void finishActive(std::map<uint64_t, std::unique_ptr<HttpTransfer>>::iterator it, HttpError error)
    {
        // Taken out of the map first, then out of the multi handle, since complete destroys the
        // easy handle.
        std::unique_ptr<HttpTransfer> transfer = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(multi, transfer->easy);
        complete(std::move(transfer), std::move(error));
    }

    void run()
    {
        for (;;) {
            std::vector<std::unique_ptr<HttpTransfer>> starting;
            std::vector<uint64_t> cancelling;
            {
                std::lock_guard guard(lock);
                if (stopping)
                    return;
                // Swapped out so that set-up, network work and completions run without the lock,
                // and send or cancel never wait for them.
                starting.swap(incoming);
                cancelling.swap(cancels);
            }
            // New transfers are started before cancels are looked at: a request sent and cancelled
            // within one turn is then found in the active map.
            for (auto& transfer : starting) {
                // Read before the transfer is moved into the map.
                uint64_t id = transfer->task->identifier();
                if (HttpError problem = transfer->setUp(share)) {
                    complete(std::move(transfer), std::move(problem));
                    continue;
                }
                // Restarts the idle clock, so that time spent waiting in the queue does not count
                // against the request.
                transfer->lastActivity = Clock::now();
                curl_multi_add_handle(multi, transfer->easy);
                active.emplace(id, std::move(transfer));
            }
            for (uint64_t id : cancelling) {
                auto it = active.find(id);
                // An identifier that is not found has already ended, and its cancel needs no work
                // here.
                if (it != active.end())
                    finishActive(it, {HttpErrorCode::Cancelled, "cancelled"});
            }

            int running = 0;
            // The header, body and progress callbacks run inside this call, on this thread.
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                char* transfer = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                // Copied out now, because the message is no longer valid once its handle leaves
                // the multi handle.
                CURLcode code = message->data.result;
                auto* done = reinterpret_cast<HttpTransfer*>(transfer);
                auto it = active.find(done->task->identifier());
                if (it == active.end())
                    continue;
                HttpError error;
                if (code != CURLE_OK) {
                    error.code = done->writeFailed ? HttpErrorCode::Io : mapCurlCode(code);
                    error.message = done->errorBuffer[0] ? done->errorBuffer : curl_easy_strerror(code);
                    // Overrides the write error that a callback's refusal produced.
                    if (done->tooLarge) {
                        error = {HttpErrorCode::TooLarge, "reply body larger than "
                                                              + std::to_string(done->request.maxBodyBytes) + " bytes"};
                        logTooLarge(done->request);
                    }
                } else if (auto next = redirectOf(*done)) {
                    if (auto* request = std::get_if<HttpRequest>(&*next)) {
                        restartForRedirect(it, std::move(*request));
                        // The transfer goes on with its next hop, so no completion is due yet.
                        continue;
                    }
                    error = std::get<HttpError>(std::move(*next));
                }
                finishActive(it, std::move(error));
            }

            // Idle time-outs: nothing moved for the request's time-out.
            auto now = Clock::now();
            auto wait = std::chrono::milliseconds(1000);
            for (auto it = active.begin(); it != active.end();) {
                auto deadline = it->second->lastActivity + it->second->request.timeout;
                // Measured from the last activity, not from the start: a slow download that keeps
                // moving may run far longer than its time-out.
                if (now >= deadline) {
                    // Taken before finishActive erases the current entry.
                    auto next = std::next(it);
                    finishActive(it, {HttpErrorCode::Timeout, "timed out"});
                    it = next;
                    continue;
                }
                // The cast rounds down, so a deadline 0.4 ms away would give a wait of zero and
                // spin the loop; the extra millisecond puts the wake-up just past it.
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                          std::chrono::milliseconds(1));
                ++it;
            }
            long curlWait = -1;
            curl_multi_timeout(multi, &curlWait);
            // libcurl's own timers may be due sooner; -1 means it has none. Zero means it wants to
            // be called at once, and the poll below is skipped.
            if (curlWait >= 0)
                wait = std::min(wait, std::chrono::milliseconds(curlWait));
            if (wait.count() > 0)
                curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }
};

// ---------------------------------------------------------------------------
// Client and task

HttpClient& HttpClient::shared()
{
    // Made on first use, which is thread-safe for a local static, and destroyed at process exit,
    // where the worker is joined.
    static HttpClient client;
    return client;
}

HttpClient::HttpClient()
    : m_impl(std::make_shared<Impl>())
{
}

HttpClient::~HttpClient() = default;

namespace {

// Counts the requests of all clients together.
std::atomic<int64_t> g_requestsInFlight{0};

} // namespace

int64_t httpRequestsInFlight()
{
    return g_requestsInFlight.load();
}

// A request that cannot be set up is not refused here: its error arrives through the completion
// like any other.
std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, Completion completion, HttpDelivery delivery,
                                           Progress progress)
{
    // Counted out when the completion is let go of, after it ran or when a
    // stopping client drops it: work the completion starts is counted first.
    g_requestsInFlight.fetch_add(1);
    // The deleter runs even though the pointer is null, once the last copy of the completion is
    // gone. fetch_sub answers the value before, so 1 means this was the last request, and the main
    // loop is woken to notice.
    std::shared_ptr<void> counted(nullptr, [](void*) {
        if (g_requestsInFlight.fetch_sub(1) == 1)
            MainLoop::main().wake();
    });
    // The completion's maker checks its owner and session when it is
    // called, after every thread hop: the last moment before the sender's
    // code would run.
    auto task = std::make_shared<HttpTask>(m_impl->nextId++, request.url, m_impl);
    auto transfer = std::make_unique<HttpTransfer>();
    transfer->task = task;
    transfer->request = std::move(request);
    transfer->completion = [counted = std::move(counted), completion = std::move(completion)](
                               HttpResponse& response) { completion(response); };
    transfer->progress = std::move(progress);
    // Without a delivery from the caller, completion and progress run on the main loop.
    transfer->delivery = delivery ? std::move(delivery) : onMainLoop();
    m_impl->submit(std::move(transfer));
    return task;
}

HttpDelivery HttpClient::onMainLoop()
{
    // The transport's own hop, whoever is logged in: the completion it
    // carries is bound and checks its owner and session when it runs.
    return [](std::function<void()> work) { MainLoop::main().post(sessionFree(std::move(work))); };
}

HttpDelivery HttpClient::onQueue(OperationQueue& queue)
{
    // Holds the queue by reference: it must outlive every request sent with this delivery.
    return [&queue](std::function<void()> work) { queue.addOperation(std::move(work)); };
}

void HttpTask::cancel()
{
    // The flag is set before the worker is told, so even a transfer that ends just now is
    // delivered as cancelled. A second cancel, or one after the completion, does nothing.
    if (m_completed || m_cancelled.exchange(true))
        return;
    // The task does not keep the client alive; once that is gone there is no transfer left to
    // stop.
    if (auto client = m_client.lock())
        client->requestCancel(m_id);
}

} // namespace platform
