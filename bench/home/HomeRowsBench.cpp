// Scrolling the home list: 1,000 rows, live and plain rooms in turn, handed
// out by a table with reuse, each filled from its entry and drawn as the
// screen scrolls a screenful at a time; the pictures come from the image
// cache as they do once seen. Rows per second are printed as items per
// second, beside the same table of plain label cells drawn in the same run.
#include "home/HomeCellParts.h"
#include "home/XXHomeHomeCell.h"
#include "home/XXHomeLiveCell.h"
#include "model/ModelContext.h"
#include "model/VMUserItem.h"
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/ImageCache.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kRows = 1000;
constexpr double kScreenWidth = 375;
constexpr double kScreenHeight = 667;
// Serves both as the prefix of the cache keys written in makeEntries and as the image host set in
// scrollThrough, so a picture address built from that host can match a stored key.
const std::string kHost = "http://127.0.0.1:9";

// A picture in the cache under url, as a download would have left it.
void cachePicture(const std::string& url, int width, int height, platform::Color colour)
{
    platform::Image picture(width, height);
    picture.fill(colour);
    platform::ImageCache::shared().storeImage(url, picture.encodeJpeg(85));
}

std::vector<std::shared_ptr<XXHomeObj>> makeEntries()
{
    // The three keys must stay in step with the entries below: room.jpg is each entry's dpic, and
    // 2001 and 1 are each user's ID and phone number. If one side changes alone, the cells'
    // pictures no longer come from the cache.
    cachePicture(kHost + "/pic/hall/room.jpg", 375, 254, {0.3, 0.5, 0.8, 1});
    cachePicture(kHost + "/pic/avatar/2001_1_200*200.jpg", 200, 200, {0.8, 0.4, 0.3, 1});
    cachePicture(kHost + "/pic/avatar/2001_1_720*720.jpg", 720, 720, {0.8, 0.4, 0.3, 1});
    std::vector<std::shared_ptr<XXHomeObj>> entries;
    for (size_t i = 0; i < kRows; ++i) {
        auto entry = std::make_shared<XXHomeObj>();
        entry->ID = int64_t(80000 + i);
        entry->title = "房间 " + std::to_string(i) + " evening songs";
        entry->aud = int32_t(i * 37);
        entry->dpic = "room.jpg";
        entry->pos = "Hangzhou";
        // Even rows get stype 0 and odd rows 1, which live() turns into alternating plain and live
        // cells, starting with a plain one.
        entry->roomJson = {{"stype", i % 2}};
        auto user = std::make_shared<VMUserItem>();
        user->ID = 2001;
        user->setName("主播 " + std::to_string(i));
        user->setPhoneNum(1);
        // Levels cycle through 0 to 39 and bases through 1 to 6, so neighbouring rows differ: row
        // 45 gets level 5 and base 4. Rows divisible by three also get a non-zero family ID.
        user->acceptGiftLevel = int32_t(i % 40);
        user->acceptGiftBase = int32_t(i % 6 + 1);
        user->familyID = i % 3 == 0 ? 7 : 0;
        user->familyName = "Sunrise Band";
        entry->setUser(user);
        entries.push_back(entry);
    }
    return entries;
}

class RoomRows : public ui::UITableViewDataSource, public ui::UITableViewDelegate {
public:
    explicit RoomRows(bool homeCells) : m_homeCells(homeCells), m_entries(makeEntries()) {}
    size_t numberOfRows(ui::UITableView&, size_t) override { return m_entries.size(); }
    // The height depends on the entry alone and not on m_homeCells, so both benchmarks scroll the
    // same distance with the same rows on each screenful.
    double heightForRow(ui::UITableView&, ui::IndexPath path) override
    {
        return live(path) ? XXHomeLiveCell::rowHeight(kScreenWidth) : XXHomeHomeCell::rowHeight(kScreenWidth);
    }
    // Takes a cell from the table's reuse queue and makes one only when the queue gives null. The
    // cell is filled either way, because a reused one still holds another row's content.
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override
    {
        const auto& entry = m_entries[path.row];
        if (!m_homeCells) {
            // The reference: a label cell of the same height and text.
            auto cell = table.dequeueReusableCell("PLAIN");
            if (!cell)
                cell = ui::make<ui::UITableViewCell>("PLAIN");
            cell->textLabel().setText(entry->title + " " + entry->user()->name());
            return cell;
        }
        if (live(path)) {
            // The cast is unchecked, so only XXHomeLiveCell objects may be queued under this
            // identifier. A null result stays null through the cast and leads to a new cell.
            auto cell = std::static_pointer_cast<XXHomeLiveCell>(table.dequeueReusableCell(XXHomeLiveCell::kReuseIdentifier));
            if (!cell)
                cell = ui::make<XXHomeLiveCell>();
            cell->setData(entry);
            return cell;
        }
        auto cell = std::static_pointer_cast<XXHomeHomeCell>(table.dequeueReusableCell(XXHomeHomeCell::kReuseIdentifier));
        if (!cell)
            cell = ui::make<XXHomeHomeCell>();
        cell->setData(entry);
        return cell;
    }

private:
    bool live(ui::IndexPath path) const { return HomeCellParts::stypeOf(*m_entries[path.row]) != 0; }

    bool m_homeCells;
    std::vector<std::shared_ptr<XXHomeObj>> m_entries;
};

void scrollThrough(benchmark::State& state, bool homeCells)
{
    platform::MainLoop::main().bindToCurrentThread();
    ui::setMainScreenBounds(ui::Rect(0, 0, kScreenWidth, kScreenHeight));
    static platform::Bundle bundle{std::filesystem::path(VELMORA_RESOURCES_DIR)};
    ui::UIImage::setBundle(&bundle);
    model::setImageHost(kHost);
    // Built before the timing loop, so making the entries and encoding the pictures is not
    // measured. It is also declared before the table, which is given its plain address, and
    // therefore outlives it.
    RoomRows rows(homeCells);
    auto window = ui::make<ui::UIWindow>(ui::Rect(0, 0, kScreenWidth, kScreenHeight));
    auto table = ui::make<ui::UITableView>(window->bounds());
    table->setDataSource(&rows);
    table->setTableDelegate(&rows);
    window->addSubview(table);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kScreenWidth), int(kScreenHeight));
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        // Each iteration starts by reloading, so every pass goes through the data source again.
        table->reloadData();
        double bottom = 0;
        for (size_t i = 0; i < kRows; ++i)
            bottom += rows.heightForRow(*table, ui::IndexPath{0, i});
        // Moves by whole screens while the offset is below the total height: a height of 2000
        // would give offsets 0, 667 and 1334.
        for (double y = 0; y < bottom; y += kScreenHeight) {
            table->setContentOffset(ui::Point{0, y});
            // Saving and restoring keeps any transform or clip set while drawing one screenful
            // from carrying over into the next.
            cairo_save(cr);
            ui::drawInto(cr, *window);
            cairo_restore(cr);
            // Runs the work queued on the main loop before the next scroll, inside the timed
            // region, so its cost counts towards the rows.
            platform::MainLoop::main().drain();
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The bundle is static and is set again on each call, while the global pointer to it is
    // cleared between runs.
    ui::UIImage::setBundle(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations() * kRows));
}

void BM_HomeRows(benchmark::State& state)
{
    scrollThrough(state, true);
    state.SetLabel("rows (items) per second: live and plain room rows, filled and drawn, 375 wide");
}
BENCHMARK(BM_HomeRows)->Unit(benchmark::kMillisecond);

void BM_ReferencePlainLabelRows(benchmark::State& state)
{
    scrollThrough(state, false);
    state.SetLabel("reference: the same table of plain label cells");
}
BENCHMARK(BM_ReferencePlainLabelRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The pictures go to a cache of the run's own.
    const auto home = std::filesystem::temp_directory_path() / "velmora-bench-home";
    std::filesystem::create_directories(home);
    // Must come before the benchmarks run, since makeEntries stores its pictures in the cache, and
    // the folder is removed only once they have finished.
    platform::AppHome::setHome(home);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
