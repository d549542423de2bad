// A two-key sort of a list's 10,000 rows (a text column case-blind, then an integer column)
// through the row store's shared handles and its multi-column comparator, beside std::sort of a
// plain vector of the same (text, integer) pairs with the same comparison. Both start from the
// same shuffled order on every iteration. Target: at most 1.5 x the plain sort.
#include <benchmark/benchmark.h>

#include "gp/UtfConvert.h"
#include "qgl/Lists/ListData.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using OV::QGL::DETAIL::ListControlBase;
using OV::QGL::DETAIL::ListData;
using OV::QGL::DETAIL::Sorter;

constexpr int kRows = 10000;

class Data : public ListData {
public:
    void doInvalidate() override {}
    void endEditMode(bool) override {}
};

// Names with repeats, so that the second key decides often.
std::vector<std::pair<std::string, int>> keys()
{
    std::mt19937 random(7);
    std::vector<std::pair<std::string, int>> out;
    static const char* const kStems[] = {"Kick", "snare", "Hat", "tom", "Crash", "ride", "Clap", "shaker"};
    for (int i = 0; i < kRows; ++i) {
        std::string name = std::string(kStems[random() % 8]) + " " + std::to_string(random() % 400);
        out.emplace_back(std::move(name), int(random() % 1000));
    }
    return out;
}

void ListRows(benchmark::State& state)
{
    const auto source = keys();
    Data data;
    data.setNumCols(2);
    for (const auto& [name, n] : source) {
        const int r = data.addEntry();
        data.setString(r, 0, name.c_str(), nullptr);
        data.getEntry(r)->m_cells[1].setNumber(OV::QGL::Value(n, OV::QGL::eInt));
    }
    const std::vector<ListData::Row> shuffled = data.getRows();
    const ListControlBase::SortOrder order{{0, ListControlBase::eSortAscending}, {1, ListControlBase::eSortAscending}};
    for (auto _ : state) {
        state.PauseTiming();
        data.getRows() = shuffled;
        state.ResumeTiming();
        std::sort(data.getRows().begin(), data.getRows().end(), Sorter(&order));
        benchmark::DoNotOptimize(data.getRows().data());
    }
}

void PlainPairs(benchmark::State& state)
{
    const auto shuffled = keys();
    std::vector<std::pair<std::string, int>> work;
    auto less = [](const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
        const int text = OV::GP::wstrcmpc(a.first.c_str(), b.first.c_str(), false);
        if (text != 0)
            return text < 0;
        return a.second < b.second;
    };
    for (auto _ : state) {
        state.PauseTiming();
        work = shuffled;
        state.ResumeTiming();
        std::sort(work.begin(), work.end(), less);
        benchmark::DoNotOptimize(work.data());
    }
}

} // namespace

BENCHMARK(ListRows)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPairs)->Unit(benchmark::kMillisecond);
