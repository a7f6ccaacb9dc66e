// What the home tab header tells its owner: the user tapped a tab that was
// not the highlighted one. The header holds its delegate without owning it;
// the owner clears it before it goes. Main thread only.
#pragma once

#include <cstdint>

class MesTabDelegate {
public:
    virtual ~MesTabDelegate() = default;
    virtual void changeView(int64_t index) {}
};
