// Page Down in a "List2" with its redraw, on 10,000 rows and on 100 rows, beside drawing the same
// visible rows' fills and cell texts straight into the picture with the same font (DejaVu Sans,
// 12 pixels). Targets: the list at most 1.3 x the direct drawing, and the 10,000-row step within
// 10 % of the 100-row step. Each Page Down that reaches the last row jumps back to the top.
#include <benchmark/benchmark.h>

#include "QglBenchFont.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gp/MemoryStream.h"
#include "gp/Region.h"
#include "qgl/Font.h"
#include "qgl/Form.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "qgl/ResourceManager.h"
#include "uia/AppModule.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"
#include "uia/ResourceContainer.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr int kColumns = 3;

class BenchModule : public OV::UIA::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

// Row numbers padded to five digits, so that a page of either list draws as many glyphs and the
// two steps differ by the row count alone.
std::string cellText(int row, int column)
{
    std::string number = std::to_string(row);
    number.insert(0, number.size() < 5 ? 5 - number.size() : 0, '0');
    return "Row " + number + " cell " + std::to_string(column);
}

struct ListScene {
    explicit ListScene(int rows)
    {
        OV::GP::Region::init();
        resources.init(0, 0);
        form.setResourceManager(&resources);
        form.resize({kWidth, kHeight});
        form.init();
        list = new OV::QGL::ListControl2;
        list->setPosition({0, 0, kWidth, kHeight});
        list->setNumCols(kColumns);
        for (int c = 0; c < kColumns; ++c)
            list->setDispHeader(c, ("Column " + std::to_string(c)).c_str(), 120);
        for (int r = 0; r < rows; ++r) {
            const int row = list->addEntry();
            for (int c = 0; c < kColumns; ++c)
                list->setString(row, c, cellText(r, c).c_str(), nullptr);
        }
        form.addControl(list);
        list->setEnable(true);
        list->setVisible(true);
        list->setListFontID(2);
        list->setHeaderFontID(2);
        list->setStandardRowHeight(list->getLineHeight() - list->getLineSpacing());
        list->setSelected(true);
        list->setSelection(0, true, false, false);
        picture.setSize(kWidth, kHeight, true);
        redraw();
        ok = !font.file.empty() && list->listItem().getFontRef().get() != nullptr;
    }
    ~ListScene()
    {
        form.deInit();
        form.removeAllControls();
        resources.deInit();
        OV::UIA::ResourceFacade::clearResourceMap();
        OV::GP::Region::deInit();
    }
    void pageDown()
    {
        OV::UIA::KeyEventData data;
        data.key = list->getCurrentCell().first >= list->getNumRows() - 1 ? OV::UIA::KeyCode::kHome
                                                                           : OV::UIA::KeyCode::kPageDown;
        list->onKeyDown(&data);
        list->scrollToRow(list->getCurrentCell().first);
    }
    void redraw()
    {
        OV::GP::Region region;
        if (form.getInvalidRegion(region, 0))
            form.onDraw(picture, region);
        form.resetInvalidRegion();
    }

    BenchModule module;
    tessora::bench::QglBenchFont font;
    OV::QGL::ResourceManager resources;
    OV::QGL::Form form;
    OV::QGL::ListControl2* list = nullptr;
    OV::UIA::Picture picture;
    bool ok = false;
};

void BM_List2PageDown(benchmark::State& state)
{
    ListScene scene(int(state.range(0)));
    if (!scene.ok) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        scene.pageDown();
        scene.redraw();
        benchmark::DoNotOptimize(scene.picture.getData());
    }
}
BENCHMARK(BM_List2PageDown)->Arg(100)->Arg(10000);

// The visible rows of a page, drawn without the list: row fills and cell texts, same font, same
// pitch and column layout.
void BM_DirectVisibleRows(benchmark::State& state)
{
    ListScene scene(10000);
    if (!scene.ok) {
        state.SkipWithError("no font");
        return;
    }
    OV::QGL::Font& font = *scene.list->listItem().getFontRef().get();
    const int pitch = scene.list->getStandardRowHeight() + scene.list->getLineSpacing();
    const int height = scene.list->getStandardRowHeight();
    const int visible = (kHeight + pitch - 1) / pitch + 1;
    int first = 0;
    for (auto _ : state) {
        scene.picture.fillArea(0, 0, kWidth, kHeight, 0xFFB0B0B0u);
        for (int i = 0; i < visible; ++i) {
            const int row = (first + i) % 10000;
            const int y = i * pitch;
            for (int c = 0; c < kColumns; ++c) {
                const int x = c * 122;
                scene.picture.fillArea(x, y, 120, height, i == 0 ? 0xFFFFFFFFu : 0xFFB0B0B0u);
                font.draw(scene.picture, x + 1, y + 1, 118, height - 2, scene.list->getString(row, c).c_str());
            }
        }
        first = (first + visible) % 10000;
        benchmark::DoNotOptimize(scene.picture.getData());
    }
}
BENCHMARK(BM_DirectVisibleRows);

} // namespace
