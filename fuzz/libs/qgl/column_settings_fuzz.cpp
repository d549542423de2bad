// Column settings texts from stored preferences, from any bytes, applied to the arrangement alone
// and to a custom-column list: applying one never crashes, always leaves every data column in the
// arrangement exactly once with at least one shown, and the text written afterwards applies again
// to the same text.

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "gp/Region.h"
#include "qgl/Lists/ColumnArrangement.h"
#include "qgl/Lists/ListControlCustomColumns.h"

namespace {

using SortOrder = std::list<std::pair<int, int>>;
using Arrangement = OV::QGL::DETAIL::ColumnArrangement<SortOrder>;

// Plays the list's part for a bare arrangement: it keeps widths by view position and the sort
// order, which the arrangement reaches through these callbacks. A width that was not stored reads
// as 100, and one set below 10 is stored as 10.
class Host : public Arrangement::Host {
public:
    std::int32_t arrangedColumnWidth(std::int32_t v) const override
    {
        const auto it = widths.find(v);
        return it != widths.end() ? it->second : 100;
    }
    void setArrangedColumnWidth(std::int32_t v, std::int32_t width) override { widths[v] = std::max(width, 10); }
    SortOrder& arrangedSortOrder() override { return sort; }
    void onArrangedSortRequest(const SortOrder&) override {}
    void onArrangedColumnsChanged(bool) override
    {
        // Drops widths at or past the shown count. erase returns the following iterator, so the
        // walk survives each removal.
        for (auto it = widths.begin(); it != widths.end();)
            it = it->first >= shown ? widths.erase(it) : std::next(it);
    }
    std::map<int, int> widths;
    SortOrder sort;
    int shown = 0;
};

// Serves the bare arrangement and the full list through the getters they share. The range test
// runs before seen is indexed, and the post-increment yields the earlier count: with 3 columns,
// entries 2, 1, 2 abort at the second 2.
template <class A>
void check(const A& a)
{
    std::vector<int> seen(std::size_t(a.getNumDataColumns()), 0);
    for (const auto& entry : a.getHideInfo())
        if (entry.dataColumn < 0 || entry.dataColumn >= a.getNumDataColumns() || seen[std::size_t(entry.dataColumn)]++)
            std::abort();
    if (a.getNumCols() < 1)
        std::abort();
}

// A list of empty rows; the text reaches its widths, sort order and layout.
class List : public OV::QGL::DETAIL::ListControlCustomColumns {
public:
    explicit List(int columns) : ListControlCustomColumns(columns) {}
    int getNumRows() const override { return 2; }
    void setRowSelected(int, bool) override {}
    bool getRowSelected(int) const override { return false; }
    void getCellValue(int, int, OV::QGL::AlphaNumericalValue& value) override { value.setString("x"); }
    const std::string& getHeaderText(int) override { return m_header; }
    eCellType getCellType(int) const override { return eCellDisplay; }

private:
    // Has to be a member, because getHeaderText hands out a reference to it.
    std::string m_header = "h";
};

void applyToList(int columns, const std::string& text)
{
    static const bool regions = OV::GP::Region::init();
    (void)regions;
    List list(columns);
    // Sort keys exist before the text arrives, so it has to cope with an order already set. With
    // one column both calls address column 0.
    list.sortColumn(0, List::eSortDescending);
    list.sortColumn(columns - 1, List::eSortAscending);
    list.setSettings(text);
    check(list);
    for (int v = 0; v < list.getNumCols(); ++v)
        if (list.getColumnWidth(v) <= 0 || list.getViewColumn(list.getDataColumn(v)) != v)
            std::abort();
    for (const auto& [view, direction] : list.getSortOrder())
        if (view < 0 || view >= list.getNumCols())
            std::abort();
    std::string written;
    list.getSettings(written);
    // The second text is compared with the first written one, not with the input, which may be
    // damaged and come back in another form.
    list.setSettings(written);
    check(list);
    std::string again;
    list.getSettings(again);
    if (again != written)
        std::abort();
}

fuzz::Seeds seeds()
{
    // The leading byte sets the column count: 0x04 gives 1 + 4 % 8 = 5. The literals are split
    // because a hex escape would swallow the digit after it.
    return {{"plain", fuzz::bytesOf("\x04" "4 0 100 1 100 2 100 3 100 ")},
            {"hidden", fuzz::bytesOf("\x03" "3 2 120 1 -80 0 100 ")},
            {"short", fuzz::bytesOf("\x05" "2 1 90 0 -50")}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 1 << 12)
        return 0;
    Host host;
    const int columns = 1 + data[0] % 8;
    Arrangement a(host, columns);
    host.shown = a.getNumCols();
    host.sort = {{0, 1}, {columns - 1, 0}};
    a.setSettings(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    check(a);
    std::string written;
    a.getSettings(written);
    a.setSettings(written);
    check(a);
    std::string again;
    a.getSettings(again);
    if (again != written)
        std::abort();
    applyToList(columns, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
