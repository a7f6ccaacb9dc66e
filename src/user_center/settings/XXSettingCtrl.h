// The settings screen the me pages push: the logged-in user's id, the way to
// the personal data screen, the cache's size and its clearing, the about
// screen, and the log-out button under the list. Its rows are rebuilt each
// time it comes on screen. The download folder is measured once, on a
// background queue, and its figure handed to the main thread; everything
// else, the popup after a clearing included, runs on the main thread.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class XXSettingCtrl : public BSViewController, public ui::UITableViewDataSource, public ui::UITableViewDelegate {
public:
    static constexpr double kRowHeight = 50;
    static constexpr double kSectionHeader = 12;
    static constexpr double kFooterHeight = 62;

    XXSettingCtrl() = default;
    ~XXSettingCtrl() override;
    std::string className() const override { return "XXSettingCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Row and footer operations, named by the rows' "SELNAME".
    void zovuPersonSettingCtrl();
    void clearCache();
    void aboutXX();
    void zovuManageCtrl();
    void logoutCurrentUser();

    void makeData();
    // Bytes of a file (0 when nothing is there); a link counts as itself.
    static int64_t fileSizeAtPath(const std::filesystem::path& path);
    // Bytes of the files under a folder, links never followed out of it; 0
    // for a missing folder. Any thread.
    static uint64_t folderSizeAtPath(const std::filesystem::path& path);

    // Table.
    size_t numberOfSections(ui::UITableView&) override { return m_dataDic.size(); }
    size_t numberOfRows(ui::UITableView&, size_t section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return kRowHeight; }
    double heightForHeaderInSection(ui::UITableView&, size_t) override { return kSectionHeader; }
    void didSelectRow(ui::UITableView& table, ui::IndexPath path) override;

    // The tests' reading.
    const std::map<std::string, std::vector<nlohmann::json>>& dataDic() const { return m_dataDic; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ui::UIButton>& logoutButton() const { return m_logoutButton; }
    uint64_t size() const { return m_size; }
    // The text the cache row shows now.
    std::string cacheText() const;

private:
    void measureDownloads();
    void runOperation(const std::string& name);

    std::shared_ptr<ui::UITableView> m_tableView;
    std::map<std::string, std::vector<nlohmann::json>> m_dataDic;
    std::shared_ptr<ui::UIButton> m_logoutButton;
    // Main thread only: the worker hands its figure over by posting.
    uint64_t m_size = 0;
    // A clearing bumps it, so a measure that started before never lands after.
    uint64_t m_sizeGeneration = 0;
};
