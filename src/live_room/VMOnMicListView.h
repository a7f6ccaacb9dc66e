// The narrow strip of the family's live anchors that a viewer slides out at
// the right edge of a live room: a round head per anchor with his name
// below (a name wider than the plate runs across it) and a small "live"
// flag. The anchor on screen wears the family ring; a tap on another asks
// whether he is live and, if so, has the room screen switch to his room.
// Further pages come as the list is scrolled past its end, one page at a
// time. Made by the overlay; main thread only (web replies arrive there).
#pragma once

#include "live_room/UserGridView.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class UIXInfoButton;
class VMDirectSeedingCtrl;
class VMUserItem;

class VMOnMicListView : public UserGridView {
public:
    static constexpr double kItemWidth = 64;
    static constexpr double kItemHeight = 90;
    static constexpr double kHead = 64;
    static constexpr int64_t kHeadTag = 10010;
    static constexpr int64_t kNameTag = 10011;
    static constexpr int64_t kLiveTag = 10012;
    static constexpr int64_t kRingTag = 10013;
    static constexpr const char* kCellIdentifier = "UICollectionViewCell";
    static constexpr const char* kNotLiveText = "主播不在麦上";

    explicit VMOnMicListView(ui::Rect frame);
    std::string className() const override { return "VMOnMicListView"; }

    // A fresh first page: the list, page 1, paging open again, and the room's anchor marked.
    void refreshData(std::vector<std::shared_ptr<VMUserItem>> users);
    // The switch to the user's room (nothing while the room screen cannot change rooms).
    void doChangeWithUser(const std::shared_ptr<VMUserItem>& user);
    void doHeadClick(UIXInfoButton& button);

    VMDirectSeedingCtrl* parentController() const { return _parentController; }
    // The overlay sets it while the room is up and clears it before the screen goes.
    void setParentController(VMDirectSeedingCtrl* controller) { _parentController = controller; }

    int64_t curUserID() const { return _curUserID; }
    int32_t page() const { return _page; }

    void didSelectItemAtIndexPath(ui::UICollectionView&, ui::IndexPath path) override;
    void scrollViewDidScroll(ui::UIScrollView& scrollView) override;

    // The name rule: a name wider than the plate runs from its right edge to
    // beyond its left, one second per UTF-16 unit, for ever; one that fits stands centred.
    static void layoutName(ui::UILabel& label, double plateWidth);

private:
    void fillCell(ui::UIView& content, const std::shared_ptr<VMUserItem>& user) override;
    void loadNextPage();

    int64_t _curUserID = 0;
    std::vector<ui::UIImagePtr> _imageArray;
    int32_t _page = 1;
    VMDirectSeedingCtrl* _parentController = nullptr;
    // One page in flight at a time; an empty page ends paging until the next refresh.
    bool m_pageInFlight = false;
    bool m_pagingEnded = false;
    // Replies of pages asked before the latest refresh belong to another list.
    uint64_t m_listGeneration = 0;
    // Last: the pages and the anchors it asked for answer only while it lives.
    platform::CallbackScope m_scope;
};
