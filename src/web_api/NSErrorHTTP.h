// The errors the request layer hands its callers: a domain, a code and the
// user text. Made on any thread; plain values.
#pragma once

#include "platform/HttpClient.h"

#include <cstdint>
#include <string>

struct NSErrorHTTP {
    std::string domain;
    int64_t code = 0;
    std::string localizedDescription;  // "" when the maker gave no message

    static constexpr const char* kRequestDomain = "RequestErrorDoman";
    static constexpr const char* kResponseDomain = "ResponseErrorDoman";
    static constexpr const char* kBusinessDomain = "BussinessErrorDoman";
    // URL-loading domain of the client's own failures.
    static constexpr const char* kURLDomain = "NSURLErrorDomain";

    static NSErrorHTTP reqeustError(int64_t code, std::string message = {});
    static NSErrorHTTP responseError(int64_t code, std::string message = {});
    static NSErrorHTTP bussinessError(int64_t code, std::string message = {});
    // A transport failure as a URL-loading error (-999 cancelled, -1001
    // time-out, -1004 cannot connect ...).
    static NSErrorHTTP fromTransport(const platform::HttpError& error);

    // The user text of a URL-loading error followed by "【code】".
    std::string errorMessage() const;
};
