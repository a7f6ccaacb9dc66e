// The screen on which the anchor picks the accompaniment to sing to during a
// broadcast: the songs already downloaded at first, a search field in the
// navigation bar whose submission replaces them with pages of the outside
// song service, pull-down to reload the first page and load-more for the
// next, and swipe-to-delete of a downloaded song's files. Each row is an
// XXAPMCell, which downloads or plays its song.
//
// Main thread only. The screen holds no playback state: the player and the
// chosen song live on in the capture singleton and the room-entry flags after
// it is closed.
#pragma once

#include "app_kit/BSViewController.h"
#include "karaoke/search/XXGeciDecoder.h"
#include "model/XXMusicObj.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class XXAPMController : public BSViewController,
                        public ui::UITableViewDataSource,
                        public ui::UITableViewDelegate,
                        public ui::UITextFieldDelegate,
                        public ui::RefreshControlDelegate {
public:
    static constexpr double kRowHeight = 70;
    static constexpr double kSearchFieldInset = 90;  // the field is the screen width less this
    static constexpr double kTipHeight = 30;
    static constexpr double kTipGap = 5;
    static constexpr const char* kPlaceholder = "搜索歌名或歌手";
    static constexpr const char* kTipText = "好听的歌曲就在这里";
    static constexpr const char* kNotFoundToast = "没有找到哦,换个关键词试试吧!";

    XXAPMController() = default;
    ~XXAPMController() override;
    std::string className() const override { return "XXAPMController"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Adds (YES) or removes (NO) the tip shown when there are no songs.
    void zovuNoDataTipView(bool show);
    // Runs the search of the last submitted word at the current page.
    void loadData();

    // Text field: the return key submits a search.
    bool textFieldShouldReturn(ui::UITextField& field) override;

    // Table.
    size_t numberOfRows(ui::UITableView&, size_t section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::UITableView& table, ui::IndexPath path) override;
    bool canEditRow(ui::UITableView&, ui::IndexPath path) override;
    ui::UITableViewCellEditingStyle editingStyleForRow(ui::UITableView&, ui::IndexPath) override
    {
        return ui::UITableViewCellEditingStyle::Delete;
    }
    void commitEditingStyle(ui::UITableView& table, ui::UITableViewCellEditingStyle style,
                            ui::IndexPath path) override;

    // Pull-down and load-more.
    void beginPullDownRefreshing() override;
    void beginLoadMoreRefreshing() override;
    bool isLoadMoreRefreshed() override;
    std::shared_ptr<ui::UIButton> customLoadMoreButton() override;

    // For the screen's tests and the console.
    ui::UITableView* tableView() const { return _tableView.get(); }
    ui::UITextField* textField() const { return _textField.get(); }
    ui::UIView* tipView() const { return _tipView.get(); }
    ui::RefreshControl* refreshControl() const { return _refreshControl.get(); }
    const std::vector<std::shared_ptr<XXMusicObj>>& dataArray() const { return _dataArray; }
    int32_t page() const { return _page; }

private:
    void searchAnswered(bool found, const XXGeciDecoder::MusicList& list);

    std::shared_ptr<ui::UITableView> _tableView;
    std::shared_ptr<ui::UITextField> _textField;
    std::unique_ptr<XXGeciDecoder> _decoder;
    std::vector<std::shared_ptr<XXMusicObj>> _dataArray;
    std::optional<std::string> _word;
    int32_t _page = 1;
    std::unique_ptr<ui::RefreshControl> _refreshControl;
    std::shared_ptr<ui::UIView> _tipView;
    // The field takes the keyboard once it is on screen.
    bool _wantsKeyboard = false;
};
