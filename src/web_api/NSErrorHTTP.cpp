/*
 * Makes plain error values: each maker fixes the domain and takes the code and text from its
 * caller, while fromTransport derives both from the client's failure.
 */
#include "web_api/NSErrorHTTP.h"

NSErrorHTTP NSErrorHTTP::reqeustError(int64_t code, std::string message)
{
    return {kRequestDomain, code, std::move(message)};
}

NSErrorHTTP NSErrorHTTP::responseError(int64_t code, std::string message)
{
    return {kResponseDomain, code, std::move(message)};
}

NSErrorHTTP NSErrorHTTP::bussinessError(int64_t code, std::string message)
{
    return {kBusinessDomain, code, std::move(message)};
}

NSErrorHTTP NSErrorHTTP::fromTransport(const platform::HttpError& error)
{
    using platform::HttpErrorCode;
    int64_t code = -1005;
    switch (error.code) {
    case HttpErrorCode::Cancelled: code = -999; break;
    case HttpErrorCode::BadRequest: code = -1000; break;
    case HttpErrorCode::Timeout: code = -1001; break;
    case HttpErrorCode::CannotResolve: code = -1003; break;
    case HttpErrorCode::CannotConnect: code = -1004; break;
    case HttpErrorCode::Tls: code = -1200; break;
    case HttpErrorCode::TooManyRedirects: code = -1007; break;
    // A failure without a case of its own counts as a lost connection, -1005.
    default: code = -1005; break;
    }
    NSErrorHTTP made{kURLDomain, code, {}};
    // Comes after the code is set, because errorMessage picks its text by that code.
    made.localizedDescription = made.errorMessage();
    return made;
}

// A timeout reads "请求超时【-1001】". A code without a text of its own, such as -1200, keeps the
// general one: "网络无法连接【-1200】".
std::string NSErrorHTTP::errorMessage() const
{
    const char* text = "网络无法连接";
    switch (code) {
    case -999: text = "请求取消"; break;
    case -1000: text = "地址出错"; break;
    case -1001: text = "请求超时"; break;
    case -1003: text = "服务器未找到"; break;
    case -1004: text = "未能连接到服务器"; break;
    case -1005: text = "网络连接丢失"; break;
    case -1011: text = "服务器响应出错"; break;
    case -1016: text = "不能解码响应数据"; break;
    case -1017: text = "不能解析响应数据"; break;
    default: break;
    }
    return std::string(text) + "【" + std::to_string(code) + "】";
}
