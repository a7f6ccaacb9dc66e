/*
 * Creates the shared call record on first use and returns that same object afterwards.
 */
#include "app/shell/AppLaunchServices.h"

AppLaunchServices& AppLaunchServices::shared()
{
    static AppLaunchServices* services = new AppLaunchServices; // lives until exit
    return *services;
}
