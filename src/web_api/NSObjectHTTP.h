// The request layer a sender owns: its requests (tagged, cancellable as a
// group), the form and JSON request settings, reply checking (status, content
// type, JSON), null removal and delivery on the main thread, and the forced
// log-out when the service answers "code" -100.
//
// Requests are started on the thread that owns the sender (normally the main
// thread); both completions run on the main thread. Destroying the layer
// cancels its requests and drops their callbacks, so a sender never hears of
// a request after it is gone. The blocks come bound by their makers
// (BoundCall.h), so what a caller's block reaches runs only while its owner
// does: a screen binds through itself, the layer's own wraps are block().
// A request belongs to the user's session it was started in (the HTTP client
// notes it): once that session has ended, neither completion runs (the one
// whose "logged out" answer ended it excepted), so the last user's answers
// never reach the next user's screens, items or store. Every request answers
// its caller exactly once within its session.
#pragma once

#include "web_api/NSErrorHTTP.h"

#include "platform/CallbackScope.h"
#include "platform/HttpClient.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One request of the layer: its tag and what went out and came back.
struct HTTPRequestOperation {
    int64_t tag = 0;
    // The login (user id and token) the request went out under, if any: a
    // reply ending a login ends only that one.
    std::optional<std::pair<std::string, std::string>> login;
    platform::HttpRequest request;
    platform::HttpResponse response;
    std::shared_ptr<platform::HttpTask> task;
};

using HTTPOperation = std::shared_ptr<HTTPRequestOperation>;
// The reply object: a dictionary or an array, nulls removed.
using HTTPSuccessBlock = platform::BoundCall<void(const HTTPOperation& operation, nlohmann::json& reply)>;
// Without an operation when the request could not be built; without an error
// when the reply was JSON but neither a dictionary nor an array.
using HTTPFailureBlock
    = platform::BoundCall<void(const HTTPOperation& operation, const std::optional<NSErrorHTTP>& error)>;
// Appends parts to a multipart body.
using HTTPBodyPartBlock = std::function<void(std::vector<platform::HttpMultipartPart>& parts)>;

class NSObjectHTTP {
public:
    NSObjectHTTP();
    ~NSObjectHTTP();
    NSObjectHTTP(const NSObjectHTTP&) = delete;
    NSObjectHTTP& operator=(const NSObjectHTTP&) = delete;

    // Parameters are a JSON object (or null for none); the HTTPS flag is
    // accepted and ignored. Each answers the started operation, or null when
    // the request could not be built (the failure block has then run).
    HTTPOperation GET(const std::string& url, const nlohmann::json& params, int64_t tag, bool https,
                      HTTPSuccessBlock success, HTTPFailureBlock failure);
    // As GET, for a call that changes something on the server (a follow, a
    // report, a payment query that books): the transport never sends it twice.
    HTTPOperation GETChangingState(const std::string& url, const nlohmann::json& params, int64_t tag,
                                   HTTPSuccessBlock success, HTTPFailureBlock failure);
    // JSON body, with the session headers.
    HTTPOperation POST(const std::string& url, const nlohmann::json& params, int64_t tag, bool https,
                       HTTPSuccessBlock success, HTTPFailureBlock failure);
    // Form-encoded body.
    HTTPOperation POSTDictionary(const std::string& url, const nlohmann::json& params, int64_t tag, bool https,
                                 HTTPSuccessBlock success, HTTPFailureBlock failure);
    // Multipart bodies: the parameters as fields, then the parts the block adds.
    HTTPOperation POSTBodyPart(const std::string& url, const nlohmann::json& params, int64_t tag,
                               HTTPBodyPartBlock bodyPart, HTTPSuccessBlock success, HTTPFailureBlock failure);
    HTTPOperation POSTDictionaryBodyPart(const std::string& url, const nlohmann::json& params, int64_t tag,
                                         HTTPBodyPartBlock bodyPart, HTTPSuccessBlock success,
                                         HTTPFailureBlock failure);
    // requestType "Dictionary" builds a form, anything else JSON.
    HTTPOperation HTTP(const std::string& url, const nlohmann::json& params, const std::string& method, int64_t tag,
                       bool https, const std::string& requestType, HTTPSuccessBlock success,
                       HTTPFailureBlock failure);

    // A block for a request of this layer, made by the code that sends it
    // around what it was handed (the caller's own bound callback, values):
    // the layer already drops it with its sender and, but for a sender whose
    // answers outlive sessions, with the session the request went out in, so
    // the block needs no binding of its own. Not for anything else.
    template <class Fn>
    static auto block(Fn fn)
    {
        return platform::sessionFree(std::move(fn));
    }

    // For a sender whose answers are no user's session's: a transaction that
    // carries its own buyer and has to hear its verdict whoever is logged in.
    void setAnswersOutliveSession(bool outlive);

    void cancelHttpRequest(int64_t tag);
    void cancelAllHttpReqeust();
    size_t requestsInFlight() const;

    // Nulls removed in place, recursively, from objects and arrays.
    static void removeNullIdWithId(nlohmann::json& object);
    // Adds "version", "timestamp" and "sign" (HMAC of the sorted values);
    // false without signing when a device-token type has no token.
    static bool sortedKeyArrayUsingWithParam(nlohmann::json& params, int type);

    // The reply checks of the JSON response settings: an accepted status and
    // content type and a JSON body; the parsed value, or the error.
    struct Checked {
        std::optional<nlohmann::json> value;
        std::optional<NSErrorHTTP> error;
    };
    static Checked checkReply(const platform::HttpResponse& response);
    // Every reply of the web services is read through this: reading, copying
    // and printing a value recurse once per level, so a reply nested deeper
    // than kMaxReplyDepth is refused as unreadable before it is built.
    static constexpr int kMaxReplyDepth = 64;
    // The JSON value of a reply text; discarded when it is no JSON or too deep.
    static nlohmann::json parseReply(std::string_view text);
    static constexpr std::chrono::seconds kTimeout{60};
    // For a case that waits out a time-out: every request started from then
    // on gets this one (kTimeout again puts the usual one back).
    static void setTimeoutForTesting(std::chrono::milliseconds timeout);

private:
    struct State;
    HTTPOperation send(const std::string& url, const nlohmann::json& params, const std::string& method, int64_t tag,
                       const std::string& requestType, bool changesState, HTTPSuccessBlock success,
                       HTTPFailureBlock failure);
    HTTPOperation start(platform::HttpRequest request, int64_t tag, HTTPSuccessBlock success,
                        HTTPFailureBlock failure);
    // Runs what it is given while the sender lives.
    using WhileHere = std::function<void(const std::function<void()>&)>;
    // outlivesSession: as the request was sent (a sender may be switched
    // while it is in flight).
    static void finished(const HTTPOperation& operation, std::chrono::steady_clock::time_point started,
                         bool outlivesSession, const HTTPSuccessBlock& success, const HTTPFailureBlock& failure,
                         const WhileHere& whileHere);

    std::shared_ptr<State> m_state;
    // Its answers' completions and their hops to the callers. The sessions
    // are the client's and the hop's own business (a sender may answer
    // across them), so the scope outlives them.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
