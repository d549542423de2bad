// A key press at the end of a 20,000-character multi-line text field (the typed character's
// insertion and cursor step, then the redraw of the field's update region), beside one Pango
// layout of the same text at the same width and font (DejaVu Sans, 12 pixels, word wrap). Each
// field iteration is two key presses, a typed letter and a Backspace, so the text keeps its
// length; the "per_key" counter is the time of one. The field walks its lines from the start of
// the text for every step and holds no line table.
#include <benchmark/benchmark.h>

#include "QglBenchFont.h"

#include <pango/pangocairo.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gp/Region.h"
#include "gp/MemoryStream.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Font.h"
#include "qgl/Form.h"
#include "qgl/ResourceManager.h"
#include "uia/AppModule.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"
#include "uia/ResourceContainer.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr std::size_t kChars = 20000;

class BenchModule : public OV::UIA::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

// Words of 2 to 9 letters, a line feed after about every 40 words.
std::string fieldText()
{
    std::mt19937 random(77);
    std::string text;
    while (text.size() < kChars) {
        const int letters = 2 + int(random() % 8);
        for (int i = 0; i < letters; ++i)
            text.push_back(char('a' + random() % 26));
        text.push_back(random() % 40 == 0 ? '\n' : ' ');
    }
    text.resize(kChars);
    return text;
}

struct FieldScene {
    FieldScene()
    {
        OV::GP::Region::init();
        resources.init(0, 0);
        form.setResourceManager(&resources);
        form.resize({kWidth, kHeight});
        form.init();
        field = new OV::QGL::TextEditControl;
        field->setPosition({0, 0, kWidth, kHeight});
        form.addControl(field);
        field->setFontID(2);
        field->setMultiLine(true);
        field->setText(fieldText());
        field->startEditMode({1, 1});
        key(OV::UIA::KeyCode::kEnd, OV::UIA::Modifier::kCommand);
        picture.setSize(kWidth, kHeight, true);
        redraw();
        ok = !font.file.empty() && field->getFont() != nullptr;
    }
    ~FieldScene()
    {
        form.deInit();
        form.removeAllControls();
        resources.deInit();
        OV::UIA::ResourceFacade::clearResourceMap();
        OV::GP::Region::deInit();
    }
    void key(std::uint32_t code, std::uint32_t modifiers = 0)
    {
        OV::UIA::KeyEventData data;
        data.key = code | modifiers;
        field->sendEvent(OV::UIA::EventId::kKeyDown, &data);
    }
    void type(const char* text)
    {
        OV::UIA::TextEventData data;
        data.text = text;
        field->sendEvent(OV::UIA::EventId::kTextInserted, &data);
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
    OV::QGL::TextEditControl* field = nullptr;
    OV::UIA::Picture picture;
    bool ok = false;
};

void BM_TextEditKeyPressAtEnd(benchmark::State& state)
{
    FieldScene scene;
    if (!scene.ok) {
        state.SkipWithError("DejaVu Sans not found");
        return;
    }
    for (auto _ : state) {
        scene.type("x");
        scene.redraw();
        scene.key(OV::UIA::KeyCode::kBackspace);
        scene.redraw();
        benchmark::DoNotOptimize(scene.picture.getData());
    }
    state.counters["per_key"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(scene.field->getNumLines()) + " lines");
}
BENCHMARK(BM_TextEditKeyPressAtEnd)->Unit(benchmark::kMicrosecond);

void BM_PangoLayoutSameText(benchmark::State& state)
{
    const std::string text = fieldText();
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(description, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_width(layout, kWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    int lines = 0;
    for (auto _ : state) {
        pango_layout_set_text(layout, text.data(), int(text.size()));
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        lines = pango_layout_get_line_count(layout);
        benchmark::DoNotOptimize(height);
    }
    state.SetLabel(std::to_string(lines) + " lines");
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_PangoLayoutSameText)->Unit(benchmark::kMicrosecond);

} // namespace
