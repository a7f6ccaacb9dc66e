#include "foundation/VMZORPWebClientManager.h"

VMZORPWebClientManager& VMZORPWebClientManager::defaultWebClient()
{
    static VMZORPWebClientManager client;
    return client;
}
