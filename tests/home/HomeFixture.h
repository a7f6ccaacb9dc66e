// The home views' tests run as a user meets them: the widgets' fixture with
// the app's own pictures (resources/) as the bundle, and finders that read
// the view tree.
#pragma once

#include "app_kit/widgets/WidgetFixture.h"
#include "platform/Bundle.h"
#include "platform/ImageCache.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/WebImage.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace home_test {

// The widgets' fixture (virtual clock, a fresh application with a 375 x 667
// key window) with the app's own pictures as the bundle, and an image cache
// of the case's own: nothing an earlier case (or an earlier repeat of this
// one) fetched, cached or found failing shows through, whatever the order.
class HomeTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        static platform::Bundle bundle{std::filesystem::path(VELMORA_RESOURCES_DIR)};
        ui::UIImage::setBundle(&bundle);
        emptyImageCache();
    }
    void TearDown() override
    {
        WidgetTest::TearDown();
        emptyImageCache();
    }
    static void emptyImageCache()
    {
        WebImage::resetFailedURLs();
        platform::ImageCache::shared().clearMemory();
        platform::ImageCache::shared().clearDisk({});
    }
    ui::UIView& root() { return screen->view(); }
};

// The first view under root (root included) that the test accepts.
inline ui::UIView* findView(ui::UIView& root, const std::function<bool(ui::UIView&)>& test)
{
    if (test(root))
        return &root;
    for (const auto& child : root.subviews())
        if (ui::UIView* hit = findView(*child, test))
            return hit;
    return nullptr;
}

// The label showing exactly this text.
inline ui::UILabel* labelWithText(ui::UIView& root, const std::string& text)
{
    auto* hit = findView(root, [&](ui::UIView& v) {
        auto* label = v.as<ui::UILabel>();
        return label && label->text() == text;
    });
    return hit ? hit->as<ui::UILabel>() : nullptr;
}

// The picture view showing a picture of this name (a bundle name or a URL).
inline ui::UIImageView* pictureNamed(ui::UIView& root, const std::string& name)
{
    auto* hit = findView(root, [&](ui::UIView& v) {
        auto* picture = v.as<ui::UIImageView>();
        return picture && picture->image() && picture->image()->name() == name;
    });
    return hit ? hit->as<ui::UIImageView>() : nullptr;
}

inline std::optional<std::array<int, 3>> rgbOf(const ui::Color& c)
{
    if (c.alpha == 0)
        return std::nullopt;
    return std::array<int, 3>{int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5)};
}

} // namespace home_test
