// The shell reaches the service hosts through the web API's one ServerURL.
#pragma once

#include "web_api/ServerURL.h"
