// The overlay's chat list: the one buffer between the room's lines and the
// list, drained on the list's own tick, and the rows it shows (their cells,
// heights and taps on names and links).
#include "live_room/VMDirectCoverView.h"

#include "live_room/FadingMask.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/XXChatCell.h"
#include "model/VMBaseMessageItem.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UITableView.h"

#include <algorithm>

using live_room::fadingMask;

void VMDirectCoverView::buildChatList()
{
    const double sw = ui::mainScreenBounds().width();
    // The container starts 240 points above the overlay's bottom and is 175 high, which leaves 65
    // points free below it for the bottom bar.
    _tableBgView = ui::make<ui::UIView>(ui::Rect(10, bounds().height() - 240, sw * 0.75, 175));
    _tableView = ui::make<ui::UITableView>(_tableBgView->bounds());
    _tableView->setDataSource(this);
    _tableView->setTableDelegate(this);
    _tableView->setShowsVerticalScrollIndicator(false);
    _tableView->setSeparatorStyle(0);
    _tableView->setBackgroundColor(ui::clearColor());
    _tableView->setOpaque(false);
    auto tap = std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { onClickTableView(); });
    // Links in the lines still take their taps.
    tap->setCancelsTouchesInView(false);
    _tableView->addGestureRecognizer(tap);
    _tableBgView->addSubview(_tableView);
    const ui::Color white = ui::whiteColor();
    // The mask sits on the container, not on the table, so the fade stays in place while rows
    // scroll and while settleChatRows resizes the table. The full strength is reached at 0.2 of
    // the height, so about the top 35 of 175 points fade.
    _tableBgView->setMaskView(fadingMask(_tableView->bounds(), {ui::clearColor(), white, white, white, white},
                                         {0.0002, 0.2, 0.5, 0.8, 0.9998}, ui::Point{0, 1}));
    addSubview(_tableBgView);
}

void VMDirectCoverView::updateMessage(const Message& item)
{
    if (item)
        addWaiting({item, true});
}

// Queues a line that the screen shows off the list. A gift first looks for a waiting gift with the
// same sender, receiver and gift ID and adds its count to it: 2 waiting and 3 arriving become one
// entry of 5. Gifts already drained are no longer found, so a later one gets its own entry.
void VMDirectCoverView::updateLaneMessage(const Message& item)
{
    if (!item)
        return;
    const auto gift = item->chatType() == 8 ? std::dynamic_pointer_cast<VMGiftMessagetItem>(item) : nullptr;
    if (gift && gift->giftItem) {
        // The lock ends with this block, because addWaiting takes the same one.
        std::scoped_lock hold(_messageBufferLock);
        for (const auto& waiting : _messageBufferArray) {
            if (waiting.toList || waiting.item->chatType() != 8)
                continue;
            const auto partner = std::dynamic_pointer_cast<VMGiftMessagetItem>(waiting.item);
            if (!partner || partner->fromID != gift->fromID || partner->toID != gift->toID)
                continue;
            if (!partner->giftItem || partner->giftItem->ID != gift->giftItem->ID)
                continue;
            partner->useCount += gift->useCount;
            VLOG_INFO("重叠一个gift");
            return;
        }
    }
    addWaiting({item, false});
}

void VMDirectCoverView::addWaiting(Waiting line)
{
    {
        std::scoped_lock hold(_messageBufferLock);
        _messageBufferArray.push_back(std::move(line));
    }
    // Told after the lock is released, since a drain needs that lock. The timer must exist before
    // the first line arrives.
    _messageBufferTimer->filled();
}

size_t VMDirectCoverView::waitingLines()
{
    std::scoped_lock hold(_messageBufferLock);
    return _messageBufferArray.size();
}

void VMDirectCoverView::dropWaitingLines()
{
    std::scoped_lock hold(_messageBufferLock);
    _messageBufferArray.clear();
}

// Takes lines from the front, so they leave in the order they came. They are moved out under the
// lock and shown after it, so that new lines can be queued while cells and lanes are being made.
void VMDirectCoverView::doZovuMessage()
{
    std::vector<Waiting> taken;
    {
        std::scoped_lock hold(_messageBufferLock);
        if (_messageBufferArray.empty())
            return;
        // Below a full batch a single line goes out per tick, so the chat flows evenly; from a
        // full batch on, a whole one goes to catch up. If the batch were 3, two waiting lines
        // would give 1, and seven would give 3 and leave 4.
        const size_t n = _messageBufferArray.size() < kDrainBatch ? 1 : kDrainBatch;
        const auto end = _messageBufferArray.begin() + long(n);
        taken.assign(std::make_move_iterator(_messageBufferArray.begin()), std::make_move_iterator(end));
        _messageBufferArray.erase(_messageBufferArray.begin(), end);
    }
    // List lines are gathered so that the table reloads once for all of them, while lane lines go
    // to the screen straight away. Without a controller a lane line is dropped.
    std::vector<Message> rows;
    for (auto& line : taken) {
        if (line.toList)
            rows.push_back(std::move(line.item));
        else if (m_controller)
            m_controller->showLaneMessage(line.item);
    }
    if (rows.size() == 1) {
        updateMessageB(rows.front());
    } else if (!rows.empty()) {
        VLOG_DEBUG("大于3个");
        updateMessageC(rows);
    }
}

// Callers hold _ListLock. An item that yields no text adds no row, and heightForRow and cellForRow
// rely on this: they use N without a null test.
bool VMDirectCoverView::appendRow(const Message& item)
{
    Row row;
    row.N = XXChatCell::updateWithMessageItem(item);
    if (!row.N)
        return false;
    row.B = XXChatCell::outlineOf(row.N);
    m_talkList.push_back(std::move(row));
    return true;
}

void VMDirectCoverView::trimAndShow()
{
    // The oldest rows go first: with a maximum of 100, a list of 103 loses its first 3.
    if (m_talkList.size() > kMaxRows)
        m_talkList.erase(m_talkList.begin(), m_talkList.begin() + long(m_talkList.size() - kMaxRows));
    if (_tableView)
        _tableView->reloadData();
    // Must follow the reload, because it reads the table's content height.
    settleChatRows();
}

// The newest line sits at the list's bottom: a few rows lie low in the
// container, out of its faded top, and fill it upwards as lines come.
void VMDirectCoverView::settleChatRows()
{
    if (!_tableView || !_tableBgView)
        return;
    const ui::Rect box = _tableBgView->bounds();
    // The table is as high as its rows, up to the container's height. Rows of 60 points in a box
    // of 175 give a table at y 115; rows of 400 give the full box at y 0, and from there the list
    // scrolls.
    const double h = std::min(box.height(), _tableView->contentSize().height);
    const ui::Rect want(0, box.height() - h, box.width(), h);
    if (_tableView->frame() != want)
        _tableView->setFrame(want);
}

void VMDirectCoverView::updateMessageB(const Message& item)
{
    {
        std::scoped_lock hold(_ListLock);
        appendRow(item);
        trimAndShow();
    }
    // The lock is already released here. The list may still be empty when the item gave no row,
    // and then there is no last row to scroll to.
    if (_tableView && !m_talkList.empty())
        _tableView->scrollToRow(ui::IndexPath{0, m_talkList.size() - 1}, false);
}

void VMDirectCoverView::updateMessageC(const std::vector<Message>& items)
{
    {
        std::scoped_lock hold(_ListLock);
        for (const auto& item : items)
            appendRow(item);
        // One trim and one reload serve the whole batch.
        trimAndShow();
    }
    if (_tableView && !m_talkList.empty())
        _tableView->scrollToRow(ui::IndexPath{0, m_talkList.size() - 1}, false);
}

void VMDirectCoverView::clearMessage()
{
    // The buffer goes first; otherwise the next tick would bring old lines into the cleared list.
    dropWaitingLines();
    {
        std::scoped_lock hold(_ListLock);
        m_talkList.clear();
        if (_tableView)
            _tableView->reloadData();
        settleChatRows();
    }
    if (m_lanes)
        m_lanes->clearQueues();
    clearLanes();
}

size_t VMDirectCoverView::numberOfRows(ui::UITableView&, size_t)
{
    // Takes no lock: reloadData is called with _ListLock held, and a table that asks for its rows
    // during the reload would meet it again.
    return m_talkList.size();
}

double VMDirectCoverView::heightForRow(ui::UITableView&, ui::IndexPath path)
{
    // A row past the end gets height 0 here and a cell without new text in cellForRow, so a table
    // asking with an outdated path reads nothing outside the list.
    if (path.row >= m_talkList.size())
        return 0;
    return m_talkList[path.row].N->textHeight() + 6;
}

std::shared_ptr<ui::UITableViewCell> VMDirectCoverView::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    auto reused = table.dequeueReusableCell(kCellIdentifier);
    auto cell = std::dynamic_pointer_cast<XXChatCell>(reused);
    if (!cell)
        cell = ui::make<XXChatCell>(kCellIdentifier);
    if (path.row >= m_talkList.size())
        return cell;
    const Row& row = m_talkList[path.row];
    if (auto* front = cell->label()) {
        // Set on every pass, since the cell may be new or reused. The front label carries the text
        // and its link taps, the back label the outline of the same text.
        front->setDelegate(this);
        front->setTextContainer(row.N);
    }
    if (auto* back = cell->bgLabel())
        back->setTextContainer(row.B);
    ui::Rect f = cell->frame();
    // The cell is only as wide as its text plus 20 points, so a text 150 wide gives a cell of 170.
    cell->setFrame(ui::Rect(f.x(), f.y(), row.N->textWidth() + 20, f.height()));
    return cell;
}

void VMDirectCoverView::onClickTableView()
{
    if (_textField && _textField->isFirstResponder())
        _textField->resignFirstResponder();
    // The lookup may answer with the overlay itself, which must not be taken for the tools panel.
    if (ui::UIView* tools = viewWithTag(ui::stringTag("tools")); tools && tools != this && _toolsView && _bottomView) {
        const ui::Rect t = tools->frame();
        // The tools view's y counts inside the bottom bar, so the bar's own y is added to reach
        // the overlay's coordinates. The panel shrinks to height 0 at 6 points above that: 4 + 600
        // - 6 gives 598.
        collapseTools(ui::Rect(t.x(), _toolsView->frame().y() + _bottomView->frame().y() - 6, t.width(), 0));
    }
}

void VMDirectCoverView::didSelectRow(ui::UITableView&, ui::IndexPath)
{
    if (_textField && _textField->isFirstResponder())
        _textField->resignFirstResponder();
}

void VMDirectCoverView::attributedLabelTappedLink(ui::AttributedLabel&, const ui::NSAttributedString::Run& run)
{
    if (!run.link)
        return;
    // Only a positive user id counts; a link without data (the notice
    // prefix) or with anything else is no user.
    const auto* id = std::any_cast<int64_t>(&run.link->data);
    if (!id || *id <= 0)
        return;
    // The lookup may answer later, so what is shown depends on the keyboard at the time of the
    // answer, not of the tap. The mention replaces the field's text and is kept for
    // textFieldShouldReturn to write again.
    auto answer = m_scope.bind([this](bool success, std::shared_ptr<VMUserItem> user) {
        if (!success || !user)
            return;
        if (_keyBoardVisble) {
            _lastTextfeildCon = "@" + user->name() + ",";
            if (_textField)
                _textField->setText(*_lastTextfeildCon);
            return;
        }
        openUserCard(user);
    });
    if (m_strip) {
        m_strip->getUserItemWith(*id, std::move(answer));
        return;
    }
    // Without a mic strip the room's own user list answers at once, through the same callback.
    const auto room = model::currentRoom();
    const auto user = room ? room->userItemWithId(*id) : nullptr;
    answer(user != nullptr, user);
}

void VMDirectCoverView::openUserCard(const std::shared_ptr<VMUserItem>& user)
{
    VMDirectUserInfoOpener::Request request;
    request.parentController = hostController();
    request.isInRoom = true;
    request.noFollowEnable = false;
    request.item = user;
    VMDirectUserInfoOpener::open(request);
}
