// A level badge: a view that prints a user's level and takes its picture and
// colour from the badge factory XXLevelCenter for its tier. The factory makes
// the badges; callers fill one, add it and place it at the size it answers.
// Main thread only, like every view.
#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>

class XXLevelView : public ui::UIView {
public:
    using ui::UIView::UIView;

    // Shows level as a decimal number in the look of the tier baseLevel
    // (isZhubo: an anchor's badge, else a viewer's) and answers the size the
    // badge takes.
    virtual ui::Size setUpDataWithLevel(int32_t level, bool isZhubo, int32_t baseLevel) = 0;
};
