// One row of the accompaniment list: the song's title and singer, and a round
// button under a progress ring whose picture says what a tap does: download
// the song's three files ("music_down"), or play ("music_play") or pause
// ("music_pause") it in the karaoke player of the capture singleton. The ring
// shows the download of the vocal and accompaniment files, then the playing
// position while the song is the one in the player.
//
// Main thread only: the download manager calls the row's handlers there and
// the player's position notice is posted there. The handlers are bound in the
// row's scope, so a row that went away with handlers still registered hears
// nothing. Not for playing anything itself: the player lives on in the capture
// singleton after the list is closed.
#pragma once

#include "foundation/XXDownLoadManager.h"
#include "model/XXMusicObj.h"
#include "platform/CallbackScope.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

#include <memory>
#include <string>

class CircularProgressView;

class XXAPMCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "XXAPMCell";
    static constexpr double kLabelLeft = 10;
    static constexpr double kTitleTop = 18;
    static constexpr double kTitleWidth = 200;
    static constexpr double kSingerWidth = 100;
    static constexpr double kLabelHeight = 13;
    static constexpr double kLabelGap = 10;
    static constexpr double kButtonRightInset = 14;

    explicit XXAPMCell(std::string reuseIdentifier = kReuseIdentifier);
    ~XXAPMCell() override;
    std::string className() const override { return "XXAPMCell"; }

    // Shows a song and follows the downloads of its files.
    void makeData(std::shared_ptr<XXMusicObj> data);
    const std::shared_ptr<XXMusicObj>& data() const { return _data; }
    // The tap: downloads what is missing, else starts, pauses or resumes.
    void doDownLoad();
    void updateDownLoadButton();
    void updateMusicProgress();
    void onCurrentTimeChanged(const platform::Notification& notification);

    ui::UIButton* rightButton() const { return _rightButton.get(); }
    CircularProgressView* progressView() const { return _progressView.get(); }

    void layoutSubviews() override;

private:
    // This song is the one the player was last loaded with.
    bool isInPlayer() const;
    void makeHandlers();
    // Stores the song once all three of its files are on disk.
    void storeWhenComplete();
    void setRing(bool visible, double progress);

    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UILabel> _singerLabel;
    std::shared_ptr<ui::UIView> _lineView;
    std::shared_ptr<XXMusicObj> _data;
    std::shared_ptr<ui::UIView> _rightView;
    std::shared_ptr<ui::UIButton> _rightButton;
    std::shared_ptr<CircularProgressView> _progressView;
    double _progress1 = 0;
    double _progress2 = 0;
    XXDownLoadManager::ProgressCallBack _progressBlock1;
    XXDownLoadManager::ProgressCallBack _progressBlock2;
    XXDownLoadManager::CompleteCallBack _completeBock1;
    XXDownLoadManager::CompleteCallBack _completeBock2;
    XXDownLoadManager::CompleteCallBack _completeBock3;
    double _musicProgress = 0;
    // Binds the download handlers and the progress the player posts: the
    // row's life alone, as the downloads and the player are nobody's. First to go.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
