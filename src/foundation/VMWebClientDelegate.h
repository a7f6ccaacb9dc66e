// The screen that listens to the web API core: the room tree and the room
// lists tell it when they change. Every method is optional (empty here) and is
// called on the main thread; the core holds the screen without owning it.
#pragma once

#include <cstdint>

class VMWebClientDelegate {
public:
    virtual ~VMWebClientDelegate() = default;

    // The room tree of the logged-in user has been rebuilt.
    virtual void OnRefreshThemeList() {}
    // The rooms of the theme with this node id were rebuilt.
    virtual void OnRoomListRefresh(int64_t nodeId) { (void)nodeId; }
    // The audience counts and locks of the theme's rooms were updated.
    virtual void OnUpdateRoomDynamicInfoView(int64_t nodeId) { (void)nodeId; }
    // The room connection was lost (sent by the room client).
    virtual void OnConnetAbortTip() {}
};
