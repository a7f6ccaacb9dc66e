#include "platform/URLLoader.h"

#include "platform/HttpClient.h"
#include "platform/OperationQueue.h"

namespace platform {

URLLoader& URLLoader::shared()
{
    // Never destroyed: tasks still running at exit deliver to a live queue.
    static URLLoader* loader = new URLLoader();
    return *loader;
}

URLLoader::URLLoader() : m_queue(std::make_unique<OperationQueue>("URLLoader.completionQueue")) {}

URLLoader::~URLLoader() = default;

std::shared_ptr<HttpTask> URLLoader::dataTask(const std::string& url, Completion completion)
{
    // The caller's completion keeps its maker's rule; the hop to it adds none.
    return HttpClient::shared().send(
        HttpRequest::get(url),
        sessionFree([completion = std::move(completion)](HttpResponse& response) {
            if (!completion)
                return;
            if (response.error || response.status == 0)
                completion(std::nullopt);
            else
                completion(std::move(response.body));
        }),
        HttpClient::onQueue(*m_queue));
}

} // namespace platform
