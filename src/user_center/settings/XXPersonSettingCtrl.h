// The personal data screen: the logged-in user's avatar, nickname, sex, age
// and signature in two sections, each changed from its row. The avatar goes
// up at once through the photo sheet; sex and birthday are saved at once;
// nickname and signature are edited on the editor screen, which saves them
// itself. Every save sends a working copy of the logged-in user, never the
// user itself. The birthday's date bar lives on the key window while it is
// up; leaving the screen closes it. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UITableView.h"
#include "user_center/settings/CB_ToolbarView.h"
#include "web_api/NSObjectXX.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class VMUserItem;

class XXPersonSettingCtrl : public BSViewController,
                            public ui::UITableViewDataSource,
                            public ui::UITableViewDelegate,
                            public ui::UIActionSheetDelegate,
                            public ui::UIImagePickerControllerDelegate,
                            public CB_ToolbarViewDelegate {
public:
    static constexpr double kTableTop = 10;
    static constexpr double kAvatarRowHeight = 70;
    static constexpr double kRowHeight = 45;
    static constexpr double kFooterHeight = 20;
    static constexpr int64_t kSexSheetTag = 1001;
    static constexpr int64_t kMaskTag = 10010;
    static constexpr int64_t kBarTag = 9091;
    static constexpr double kBarHeight = 260;
    static constexpr double kMaskTop = 64;

    // A row: its name, middle and right texts, right picture and the
    // operation a tap runs.
    struct Row {
        std::string left;
        std::string center;
        std::string right;
        ui::UIImagePtr image;
        std::string sel;
    };

    XXPersonSettingCtrl() = default;
    ~XXPersonSettingCtrl() override;
    std::string className() const override { return "XXPersonSettingCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void refreshData();
    void makeData();
    void refreshHeadImage(ui::UIImagePtr image);

    // Row operations.
    void editPhoto();
    void takePhoto(ui::UIButton& sender);
    void getPhoto(ui::UIButton& sender);
    void photoDismiss(ui::UIButton& sender);
    void editUserName();
    void editSex();
    void editAge();
    void editUserIntro();

    void zovuDataPickView();
    void hideDataPickView();
    std::shared_ptr<VMUserItem> getCurrentUserItem() const;

    // Table.
    size_t numberOfSections(ui::UITableView&) override { return m_dataDic.size(); }
    size_t numberOfRows(ui::UITableView&, size_t section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath path) override;
    double heightForFooterInSection(ui::UITableView&, size_t) override { return kFooterHeight; }
    void didSelectRow(ui::UITableView& table, ui::IndexPath path) override;

    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, int64_t index) override;
    void imagePickerController(ui::UIImagePickerController& picker, const ui::UIImagePickerMediaInfo& info) override;
    void didFinashed(CB_ToolbarView& bar) override;
    void didCanceled(CB_ToolbarView& bar) override;

    // The tests' reading.
    const std::map<std::string, std::vector<Row>>& dataDic() const { return m_dataDic; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return m_tableView; }
    ui::UIDatePicker* datePickerView() const { return m_datePickerView.get(); }
    NSObjectXX& webApi() { return m_api; }

private:
    void runOperation(const std::string& name);
    void saved(bool success, const std::string& message);

    std::shared_ptr<ui::UITableView> m_tableView;
    std::map<std::string, std::vector<Row>> m_dataDic;
    std::shared_ptr<ui::UIDatePicker> m_datePickerView;
    NSObjectXX m_api;
};
