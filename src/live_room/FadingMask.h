// A gradient mask that fades the view it masks out towards its end point: the
// overlay's chat list and its level-up lane fade at their edges with it.
// Main thread, as every view.
#pragma once

#include "app_kit/widgets/CAGradientView.h"

#include <memory>
#include <utility>
#include <vector>

namespace live_room {

inline std::shared_ptr<CAGradientView> fadingMask(ui::Rect bounds, std::vector<ui::Color> colours,
                                                  std::vector<double> locations, ui::Point end)
{
    auto mask = std::make_shared<CAGradientView>(bounds);
    mask->setColors(std::move(colours));
    mask->setLocations(std::move(locations));
    mask->setStartPoint(ui::Point{0, 0});
    mask->setEndPoint(end);
    return mask;
}

} // namespace live_room
