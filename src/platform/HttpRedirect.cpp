// The HTTP client's redirect rules: what the next request of a redirect may
// carry. Pure functions, called on the client's worker thread and by tests.
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char may hold.
std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    Origin origin;
    const auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK)
            return false;
        // libcurl allocates the string it hands out, so it is copied and then released with
        // curl_free.
        out = lowered(value);
        curl_free(value);
        return true;
    };
    if (!part(CURLUPART_SCHEME, 0, origin.scheme) || !part(CURLUPART_HOST, 0, origin.host)
        || !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, origin.port))
        return std::nullopt;
    return origin;
}

} // namespace

// The words match anywhere in the name, "key" only at its end: "X-Api-Key" is caught,
// "Keyboard-Layout" is not. A harmless name that contains a word, such as "X-Design" with "sign",
// is dropped too.
bool isCredentialHeader(std::string_view name)
{
    const std::string lower = lowered(name);
    for (const char* word : {"auth", "cookie", "token", "secret", "passw", "pwd", "sign", "session", "sessid",
                             "ticket", "credential"})
        if (lower.find(word) != std::string::npos)
            return true;
    return lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "key") == 0;
}

std::variant<HttpRequest, HttpError> nextRedirectRequest(const HttpRequest& current, long status,
                                                         const std::string& location)
{
    const auto from = originOf(current.url);
    const auto to = originOf(location);
    if (!to || (to->scheme != "http" && to->scheme != "https"))
        return HttpError{HttpErrorCode::BadRequest, "redirect to a URL that is not http or https"};
    if (from && from->scheme == "https" && to->scheme == "http")
        return HttpError{HttpErrorCode::RedirectRefused, "redirect from https to http refused"};

    // The copy carries time-outs, limits, download file and changesState over to the next hop.
    HttpRequest next = current;
    next.url = location;
    // 303 turns every method but HEAD into a GET, and 301/302 a POST (as
    // browsers and libcurl do); 307 and 308 repeat the request as it was.
    const bool becomesGet = (status == 303 && current.method != "HEAD")
        || ((status == 301 || status == 302) && current.method == "POST");
    // This comes before the origin check, which looks at the body that is left: a POST answered
    // with 302 goes on to another host as a bodiless GET, while one answered with 307 is refused
    // there. A PUT answered with 302 keeps its method and body.
    if (becomesGet) {
        next.method = "GET";
        next.body = HttpBody{};
        std::erase_if(next.headers, [](const auto& field) {
            const std::string lower = lowered(field.first);
            return lower == "content-type" || lower == "content-length";
        });
    }
    // A current URL that cannot be split counts as another origin, so the stricter rules apply.
    if (!from || !(*from == *to)) {
        const bool carriesBody = next.body.kind != HttpBody::Kind::None;
        if (carriesBody)
            return HttpError{HttpErrorCode::RedirectRefused,
                             "redirect to another host would send the request body again; not followed"};
        std::erase_if(next.headers, [](const auto& field) { return isCredentialHeader(field.first); });
    }
    return next;
}

} // namespace platform
