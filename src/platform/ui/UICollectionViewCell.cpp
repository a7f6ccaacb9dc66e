/*
 * Gives each cell one content view that layoutSubviews stretches over the whole bounds; a cell
 * starts at 50 by 50 until its frame is set.
 */
#include "platform/ui/UICollectionViewCell.h"

namespace ui {

UICollectionViewCell::UICollectionViewCell(std::string reuseIdentifier)
    : UIView(Rect(0, 0, 50, 50)), m_reuseIdentifier(std::move(reuseIdentifier))
{
    m_content = make<UIView>(bounds());
    addSubview(m_content);
}

void UICollectionViewCell::layoutSubviews() { m_content->setFrame(bounds()); }

void UICollectionViewCell::describe(std::string& out) const
{
    if (!m_reuseIdentifier.empty())
        out += " reuse=" + m_reuseIdentifier;
    if (m_selected)
        out += " selected";
}

} // namespace ui
