/*
 * One array of songs feeds the table: viewDidLoad fills it from the local store, and search
 * replies later replace or extend it. A submitted word, a pull-down and a load-more all meet in
 * loadData, whose request is answered in searchAnswered. The two share the page number, which is
 * set before the request goes out and taken back when a later page brings nothing. A tap is handed
 * on to the row's cell, while deleting a song's files is done here. The table and the refresh
 * control exist only from viewDidLoad on, so the search and refresh methods must not run before
 * it.
 */
#include "karaoke_screens/XXAPMController.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "foundation/UILabelAdditions.h"
#include "foundation/UIViewControllerNavBar.h"
#include "foundation/XXDownLoadManager.h"
#include "karaoke/SongFiles.h"
#include "karaoke_screens/XXAPMCell.h"
#include "model/XXUserDBManager.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <cmath>

namespace {

// The keyboard's return key reads "Search".
constexpr int kReturnKeySearch = 6;

} // namespace

// The field and the table were given this object as delegate or data source, so they are detached
// before the members go; a view that something else still holds then has nobody left to call. The
// checks cover a screen destroyed before its view was loaded.
XXAPMController::~XXAPMController()
{
    if (_textField)
        _textField->setDelegate(nullptr);
    // The refresh control was built on the table, so it goes while the table is still there.
    _refreshControl.reset();
    _dataArray.clear();
    if (_tableView) {
        _tableView->setDataSource(nullptr);
        _tableView->setTableDelegate(nullptr);
        _tableView->removeFromSuperview();
    }
}

void XXAPMController::viewDidLoad()
{
    BSViewController::viewDidLoad();
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->setBackImage(ui::UIImage::imageNamed("back_white"));

    _textField = NavBar::setSearchWithPTitle(*this, kPlaceholder);
    _textField->setBackgroundColor(ui::clearColor());
    _textField->setCornerRadius(4);
    _textField->setClipsToBounds(true);
    _textField->setFont(platform::Font::systemFont(13));
    _textField->setTextColor(ui::whiteColor());
    const ui::Rect fieldFrame = _textField->frame();
    _textField->setFrame(ui::Rect(fieldFrame.x(), fieldFrame.y(), ui::mainScreenBounds().width() - kSearchFieldInset,
                                  fieldFrame.height()));
    _textField->setLeftViewMode(ui::ViewMode::Always);
    _textField->setReturnKeyType(kReturnKeySearch);
    _textField->setDelegate(this);

    _tableView = ui::make<ui::UITableView>(view().bounds());
    _tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    _tableView->setBackgroundColor(ui::clearColor());
    _tableView->setSeparatorStyle(0);
    _tableView->setRowHeight(kRowHeight);
    _tableView->setDataSource(this);
    _tableView->setTableDelegate(this);
    view().addSubview(_tableView);
    // Needs the finished table, and makes this object the one told of pull-down and load-more.
    _refreshControl = std::make_unique<ui::RefreshControl>(_tableView, this);

    // The tip goes up before the store is read and comes down once a song is found, so a null
    // store, no songs or only incomplete ones all leave it showing.
    zovuNoDataTipView(true);

    // Only songs whose three files are all on disk are listed.
    if (auto* store = XXUserDBManager::instance())
        if (auto songs = store->allSongs())
            for (auto& song : *songs)
                if (SongFiles::isDownloaded(*song))
                    _dataArray.push_back(song);
    _tableView->reloadData();
    if (!_dataArray.empty())
        zovuNoDataTipView(false);
    else {
        // The bar puts the field in place after this; it asks again once shown.
        _textField->becomeFirstResponder();
        _wantsKeyboard = true;
    }
}

void XXAPMController::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    if (_wantsKeyboard && _textField)
        _textField->becomeFirstResponder();
    // Cleared whether or not it was set, so that coming back to this screen later does not raise
    // the keyboard again.
    _wantsKeyboard = false;
}

void XXAPMController::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    if (_textField && _textField->isFirstResponder())
        _textField->resignFirstResponder();
}

void XXAPMController::zovuNoDataTipView(bool show)
{
    if (!show) {
        if (_tipView) {
            _tipView->removeFromSuperview();
            _tipView.reset();
        }
        return;
    }
    // A second request to show keeps the tip already there, so tips never pile up.
    if (_tipView)
        return;
    const ui::Rect bounds = view().bounds();
    _tipView = ui::make<ui::UIView>(ui::Rect(0, 0, bounds.width(), kTipHeight));
    _tipView->setCenter(ui::Point{bounds.width() / 2, bounds.height() / 2 - bounds.y()});
    auto image = ui::UIImage::imageNamed("music_nolist");
    auto imageView = ui::make<ui::UIImageView>(image);
    auto label = ui::make<ui::UILabel>();
    label->setFont(platform::Font::systemFont(13));
    label->setTextColor(ui::rgb(214, 214, 214));
    label->setText(kTipText);
    const double textWidth = Additions::boundingRectWithSize(*label, ui::Size{0, kTipHeight}).width;
    // A picture that did not load counts as 0 by 0, and the text is still placed.
    const double imageWidth = image ? image->size().width : 0;
    const double imageHeight = image ? image->size().height : 0;
    // Picture and text centred together with a small gap between them.
    const double left = (bounds.width() - std::floor(textWidth + imageWidth + kTipGap)) / 2;
    // In a view 320 wide, a picture of 20 and a text of 117 take 142 with the gap of 5: the
    // picture starts at 89 and the text at 114.
    imageView->setFrame(ui::Rect(left, (kTipHeight - imageHeight) / 2, imageWidth, imageHeight));
    label->setFrame(ui::Rect(left + imageWidth + kTipGap, 0, textWidth, kTipHeight));
    _tipView->addSubview(imageView);
    _tipView->addSubview(label);
    view().addSubview(_tipView);
}

bool XXAPMController::textFieldShouldReturn(ui::UITextField& field)
{
    if (!_decoder)
        _decoder = std::make_unique<XXGeciDecoder>();
    // Back to the first page, so that the reply replaces the rows instead of being added to them.
    _page = 1;
    HUD::zovuLoadingWithMessage(*this, "");
    // Kept apart from the field, so pull-down and load-more repeat the submitted word even if the
    // field has been edited since.
    _word = field.text();
    loadData();
    return field.resignFirstResponder();
}

void XXAPMController::loadData()
{
    // Nothing has been submitted yet, as when the local songs are pulled down: the indicators end,
    // no request is sent and the rows stay.
    if (!_word) {
        HUD::hideLoading(*this);
        _refreshControl->endLoadMoreRefreshing();
        _refreshControl->endPullDownRefreshing();
        return;
    }
    if (!_decoder)
        _decoder = std::make_unique<XXGeciDecoder>();
    // A screen closed before the reply hears nothing.
    _decoder->searchMusicWithName(*_word, _page, bind([this](bool found, const XXGeciDecoder::MusicList& list) {
        searchAnswered(found, list);
    }));
}

void XXAPMController::searchAnswered(bool found, const XXGeciDecoder::MusicList& list)
{
    HUD::hideLoading(*this);
    // Any answer takes the tip away; only a first page that fails outside a refresh puts it back.
    zovuNoDataTipView(false);
    if (found) {
        // The first page replaces the rows, a later one is appended: 30 rows and a second page of
        // 20 make 50.
        if (_page == 1)
            _dataArray = list;
        else
            _dataArray.insert(_dataArray.end(), list.begin(), list.end());
        _tableView->reloadData();
    } else if (_page == 1) {
        // Only a submitted search reports that nothing was found; a failed pull-down ends quietly
        // with the old rows. The flags have to be read here, before the calls at the end of this
        // method clear the refreshing state.
        if (!_refreshControl->isPullDownRefreshing() && !_refreshControl->isLoadMoreRefreshing()) {
            HUD::zovuToast(*this, kNotFoundToast);
            zovuNoDataTipView(true);
        }
    } else {
        // The next load-more asks for the same page again.
        --_page;
    }
    _refreshControl->endLoadMoreRefreshing();
    _refreshControl->endPullDownRefreshing();
}

size_t XXAPMController::numberOfRows(ui::UITableView&, size_t)
{
    return _dataArray.size();
}

std::shared_ptr<ui::UITableViewCell> XXAPMController::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    auto cell = std::dynamic_pointer_cast<XXAPMCell>(table.dequeueReusableCell(XXAPMCell::kReuseIdentifier));
    if (!cell)
        cell = ui::make<XXAPMCell>(XXAPMCell::kReuseIdentifier);
    // A row past the end of the array still gets a cell, but no song is put into it.
    if (path.row < _dataArray.size())
        cell->makeData(_dataArray[path.row]);
    return cell;
}

void XXAPMController::didSelectRow(ui::UITableView& table, ui::IndexPath path)
{
    if (auto cell = std::dynamic_pointer_cast<XXAPMCell>(table.cellForRow(path)))
        cell->doDownLoad();
    if (auto cell = table.cellForRow(path))
        cell->setSelected(false);
}

// A row can be swiped once its song and music files are local. The third file, dat, is not asked
// about here, though deleting the row removes it too.
bool XXAPMController::canEditRow(ui::UITableView&, ui::IndexPath path)
{
    if (path.row >= _dataArray.size())
        return false;
    const auto& song = *_dataArray[path.row];
    return SongFiles::isLocal(song.songurl()) && SongFiles::isLocal(song.musicurl());
}

void XXAPMController::commitEditingStyle(ui::UITableView& table, ui::UITableViewCellEditingStyle style,
                                         ui::IndexPath path)
{
    if (style != ui::UITableViewCellEditingStyle::Delete || path.row >= _dataArray.size())
        return;
    auto& manager = XXDownLoadManager::instance();
    // This copy of the pointer keeps the song alive when its entry is erased from the array below.
    const auto song = _dataArray[path.row];
    // The stored record stays: without its files it is simply not listed.
    manager.deleteWithNetUrl(song->songurl());
    manager.deleteWithNetUrl(song->musicurl());
    manager.deleteWithNetUrl(song->dat());
    _dataArray.erase(_dataArray.begin() + long(path.row));
    // Comes after the erase, so the table counts the rows anew from the shortened array.
    table.reloadData();
}

void XXAPMController::beginPullDownRefreshing()
{
    _page = 1;
    loadData();
}

void XXAPMController::beginLoadMoreRefreshing()
{
    // Moved on before the request: from page 2 this asks for 3, and if that fails searchAnswered
    // goes back to 2, so the next try asks for 3 again.
    ++_page;
    loadData();
}

bool XXAPMController::isLoadMoreRefreshed()
{
    // Counts all rows, local songs included: 29 rows answer false, 30 answer true.
    return _dataArray.size() > 29;
}

std::shared_ptr<ui::UIButton> XXAPMController::customLoadMoreButton()
{
    return ui::make<ui::UIButton>(ui::Rect(0, 0, 0, 0));
}
