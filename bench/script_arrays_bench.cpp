// Script array comparison (array_equal) and sorting (sort) on 1,000,000 cells, side by side with
// std::equal and std::sort on a std::vector of the same values. The script side adds the
// variable look-up and, for real arrays, the pass that moves NaNs behind the numbers; the target
// is at most 1.1x the standard algorithm.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptVariables.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kCells = 1000000;

// The fixed seed makes every call return the same sequence, so the script and the standard side of
// a pair work on identical values without sharing a vector. The generator yields unsigned 32-bit
// numbers; the cast to int turns the upper half negative (4294967295 becomes -1), so both signs
// occur.
std::vector<int> randomInts()
{
    std::mt19937 random(12345);
    std::vector<int> values(kCells);
    for (int& v : values)
        v = static_cast<int>(random());
    return values;
}

// Values lie in [-1e6, 1e6) and are finite, so no NaN ever reaches the sorts fed from here.
std::vector<double> randomReals()
{
    std::mt19937 random(54321);
    std::uniform_real_distribution<double> value(-1.0e6, 1.0e6);
    std::vector<double> values(kCells);
    for (double& v : values)
        v = value(random);
    return values;
}

// A script with two equal integer arrays of kCells cells.
struct TwoArrays {
    TwoArrays()
    {
        const std::vector<int> values = randomInts();
        a = parser.DeclareVar("%a", script_var::kIntegerArray, kCells, true);
        b = parser.DeclareVar("%b", script_var::kIntegerArray, kCells, true);
        // Equal contents leave no early mismatch to stop at. The static_cast is unchecked and
        // relies on both ids having been declared as kIntegerArray above; std::copy does not grow
        // the target, so cells must already hold kCells elements.
        for (int id : {a, b}) {
            auto& cells = static_cast<BScriptParser::VariableArray*>(parser.GetVariable(id))->cells;
            std::copy(values.begin(), values.end(), cells.begin());
        }
    }
    BScriptParser parser{nullptr};
    int a = -1;
    int b = -1;
};

void BM_CompareArrays(benchmark::State& state)
{
    TwoArrays arrays;
    // Starts false, so only a comparison that really returned true avoids the error after the
    // loop.
    bool equal = false;
    for (auto _ : state) {
        equal = arrays.parser.CompareArrays(arrays.a, arrays.b);
        benchmark::DoNotOptimize(equal);
    }
    if (!equal)
        state.SkipWithError("arrays differ");
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_CompareArrays)->Unit(benchmark::kMicrosecond);

void BM_StdEqualVector(benchmark::State& state)
{
    const std::vector<int> a = randomInts();
    const std::vector<int> b = a;
    bool equal = false;
    for (auto _ : state) {
        // Passing the pointers out makes the compiler assume the cells may be read or changed
        // elsewhere; otherwise it could compare the constant vectors once and reuse the result.
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        equal = std::equal(a.begin(), a.end(), b.begin(), b.end());
        benchmark::DoNotOptimize(equal);
    }
    if (!equal)
        state.SkipWithError("vectors differ");
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_StdEqualVector)->Unit(benchmark::kMicrosecond);

// Each iteration sorts a fresh copy of the same shuffled cells; the copy is not timed.
template <class T>
void sortScriptArray(benchmark::State& state, const std::vector<T>& source, bool descending)
{
    // Sized once outside the loop, because memcpy below needs the elements to exist; T must be
    // trivially copyable, as int and double are.
    RT_MEM::Vector<T> cells(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, every iteration after the first would sort cells already in order.
        std::memcpy(cells.data(), source.data(), source.size() * sizeof(T));
        state.ResumeTiming();
        BScriptParser::SortArray(cells, descending);
        benchmark::ClobberMemory();
    }
    // Counts kCells, not source.size(), so the rate is right only for sources of kCells elements.
    state.SetItemsProcessed(state.iterations() * kCells);
}

template <class T, class Less>
void sortStdVector(benchmark::State& state, const std::vector<T>& source, Less less)
{
    std::vector<T> cells(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(cells.data(), source.data(), source.size() * sizeof(T));
        state.ResumeTiming();
        std::sort(cells.begin(), cells.end(), less);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_SortArrayInt(benchmark::State& state)
{
    sortScriptArray(state, randomInts(), false);
}
BENCHMARK(BM_SortArrayInt)->Unit(benchmark::kMillisecond);

void BM_StdSortVectorInt(benchmark::State& state)
{
    sortStdVector(state, randomInts(), std::less<int>());
}
BENCHMARK(BM_StdSortVectorInt)->Unit(benchmark::kMillisecond);

void BM_SortArrayIntDescending(benchmark::State& state)
{
    sortScriptArray(state, randomInts(), true);
}
BENCHMARK(BM_SortArrayIntDescending)->Unit(benchmark::kMillisecond);

void BM_StdSortVectorIntDescending(benchmark::State& state)
{
    // std::greater is the counterpart of descending = true in the script sort.
    sortStdVector(state, randomInts(), std::greater<int>());
}
BENCHMARK(BM_StdSortVectorIntDescending)->Unit(benchmark::kMillisecond);

void BM_SortArrayReal(benchmark::State& state)
{
    sortScriptArray(state, randomReals(), false);
}
BENCHMARK(BM_SortArrayReal)->Unit(benchmark::kMillisecond);

void BM_StdSortVectorReal(benchmark::State& state)
{
    // std::less is a valid ordering for std::sort only without NaNs, which randomReals guarantees.
    sortStdVector(state, randomReals(), std::less<double>());
}
BENCHMARK(BM_StdSortVectorReal)->Unit(benchmark::kMillisecond);

} // namespace
