// An image card: a picture loaded from a URL, a title line, a small icon and
// a count below it, on white with a light shadow. Main thread only.
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <string>

class UIWebImageView : public ui::UIView {
public:
    UIWebImageView() : UIWebImageView(ui::Rect(0, 0, 100, 100), {}, 1) {}
    explicit UIWebImageView(ui::Rect frame) : UIWebImageView(frame, {}, 1) {}
    UIWebImageView(ui::Rect frame, const std::string& urlPath) : UIWebImageView(frame, urlPath, 1) {}
    UIWebImageView(ui::Rect frame, const std::string& urlPath, int32_t style);
    std::string className() const override { return "UIWebImageView"; }

    int32_t style() const { return m_style; }
    ui::UILabel& titleLabel() { return *m_titleLabel; }
    ui::UIImageView& imageView() { return *m_imageView; }
    ui::UILabel& subTitleLabe() { return *m_subTitleLabe; }
    ui::UIImageView& badyIconImageView() { return *m_badyIconImageView; }

    // Lays the card out again for a picture of that height and loads it.
    void loadImageWithUrl(const std::string& url, const std::string& title, int count, double imageHeight);

private:
    int32_t m_style = 1;
    std::shared_ptr<ui::UILabel> m_titleLabel;
    std::shared_ptr<ui::UIImageView> m_imageView;
    std::shared_ptr<ui::UILabel> m_subTitleLabe;
    std::shared_ptr<ui::UIImageView> m_badyIconImageView;
};
