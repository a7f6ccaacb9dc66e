// The row of the settings and personal data screens: a label at the left, an
// optional middle label, and at the right a label or a round picture. The
// screens dequeue it under "XXSettingCell" and set every text, colour and
// picture themselves on each use; the cell keeps nothing of its own.
// Main thread only.
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class XXSettingCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "XXSettingCell";

    explicit XXSettingCell(std::string reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "XXSettingCell"; }
    void layoutSubviews() override;

    ui::UILabel& leftLable() { return *m_leftLable; }
    void setLeftLable(std::shared_ptr<ui::UILabel> label);
    ui::UILabel& centerLable() { return *m_centerLable; }
    void setCenterLable(std::shared_ptr<ui::UILabel> label);
    ui::UILabel& rightLable() { return *m_rightLable; }
    void setRightLable(std::shared_ptr<ui::UILabel> label);
    ui::UIImageView& rightImageView() { return *m_rightImageView; }
    void setRightImageView(std::shared_ptr<ui::UIImageView> view);

    // The arrow at the row's right end, in place of the platform's accessory
    // view, which the kit's cell lacks: the image of that name, or none for an
    // empty name.
    void setAccessoryImage(const std::string& name);
    ui::UIImageView* accessoryView() const { return m_accessory.get(); }

    // Puts the hairline with the tag at frame in the content view, replacing
    // the one a reused cell kept; no frame only removes it.
    void placeLine(int64_t tag, std::optional<ui::Rect> frame, ui::Color colour);

private:
    void place();

    std::shared_ptr<ui::UILabel> m_leftLable;
    std::shared_ptr<ui::UILabel> m_centerLable;
    std::shared_ptr<ui::UILabel> m_rightLable;
    std::shared_ptr<ui::UIImageView> m_rightImageView;
    std::shared_ptr<ui::UIImageView> m_accessory;
};
