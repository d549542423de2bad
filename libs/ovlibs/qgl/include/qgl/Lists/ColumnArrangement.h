#pragma once
// The user's arrangement of a list's columns: which data columns are shown, in which order, and
// the widths hidden columns get back when shown again, with the settings text that stores it.
// Data columns are the owner's numbering, view columns the places on screen. The arrangement
// owns no widths or sort order: it reads and sets them through its host, the list, which fires
// its width events and sorts. SortOrderT is a sequence of (view column, direction) pairs.
// Main thread.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace OV::QGL::DETAIL {

template <class SortOrderT>
class ColumnArrangement {
public:
    struct tHideInfo {
        std::int32_t dataColumn = 0;
        // 0 shown; above 0 hidden, and the width it gets back when shown.
        std::int32_t hiddenWidth = 0;
    };

    class Host {
    public:
        virtual ~Host() = default;
        virtual std::int32_t arrangedColumnWidth(std::int32_t viewColumn) const = 0;
        virtual void setArrangedColumnWidth(std::int32_t viewColumn, std::int32_t width) = 0;
        virtual SortOrderT& arrangedSortOrder() = 0;
        virtual void onArrangedSortRequest(const SortOrderT& order) = 0;
        // The number of shown columns changed: drop stale widths; with layout also lay out and
        // redraw.
        virtual void onArrangedColumnsChanged(bool layout) = 0;
    };

    ColumnArrangement(Host& host, std::int32_t count) : m_host(host), m_iNumColumns(std::max(count, 0))
    {
        for (std::int32_t i = 0; i < m_iNumColumns; ++i) {
            m_viewColumns.push_back(i);
            m_hideInfo.push_back({i, 0});
        }
    }

    std::int32_t getNumCols() const noexcept { return std::int32_t(m_viewColumns.size()); }
    std::int32_t getNumDataColumns() const noexcept { return m_iNumColumns; }
    const std::vector<std::int32_t>& getViewColumns() const noexcept { return m_viewColumns; }
    const std::vector<tHideInfo>& getHideInfo() const noexcept { return m_hideInfo; }

    // -1 when hidden or not a column of the list.
    std::int32_t getViewColumn(std::int32_t dataColumn) const noexcept
    {
        for (std::size_t v = 0; v < m_viewColumns.size(); ++v)
            if (m_viewColumns[v] == dataColumn)
                return std::int32_t(v);
        return -1;
    }
    // -1 outside the shown columns.
    std::int32_t getDataColumn(std::int32_t viewColumn) const noexcept
    {
        return viewColumn >= 0 && viewColumn < getNumCols() ? m_viewColumns[std::size_t(viewColumn)] : -1;
    }
    bool isColumnEnabled(std::int32_t dataColumn) const noexcept { return getViewColumn(dataColumn) != -1; }

    void enableColumn(std::int32_t dataColumn, bool enable)
    {
        if (isColumnEnabled(dataColumn) == enable)
            return;
        tHideInfo* entry = findEntry(dataColumn);
        if (entry == nullptr || (!enable && getNumCols() <= 1))
            return;
        SortOrderT& order = m_host.arrangedSortOrder();
        if (enable) {
            const std::int32_t width = entry->hiddenWidth;
            entry->hiddenWidth = 0;
            rebuildViewColumns();
            const std::int32_t v = getViewColumn(dataColumn);
            for (std::int32_t c = getNumCols() - 1; c > v; --c)
                m_host.setArrangedColumnWidth(c, m_host.arrangedColumnWidth(c - 1));
            m_host.setArrangedColumnWidth(v, width);
            for (auto& sort : order)
                if (sort.first >= v)
                    ++sort.first;
        } else {
            const std::int32_t v = getViewColumn(dataColumn);
            const std::int32_t former = getNumCols();
            entry->hiddenWidth = std::max(1, m_host.arrangedColumnWidth(v));
            for (std::int32_t c = v; c <= former - 2; ++c)
                m_host.setArrangedColumnWidth(c, m_host.arrangedColumnWidth(c + 1));
            rebuildViewColumns();
            for (auto it = order.begin(); it != order.end();) {
                if (it->first == v) {
                    it = order.erase(it);
                    continue;
                }
                if (it->first > v)
                    --it->first;
                ++it;
            }
        }
        m_host.onArrangedSortRequest(order);
        m_host.onArrangedColumnsChanged(true);
    }

    // Puts the shown column at view column `from` before the one at `to`; to = getNumCols() puts
    // it last.
    void moveColumn(std::int32_t from, std::int32_t to)
    {
        const std::int32_t count = getNumCols();
        if (from == to || from < 0 || to < 0 || to > count || from >= count)
            return;
        const auto saved = takeSortOrderAsData();
        const std::int32_t d = m_viewColumns[std::size_t(from)];
        const std::int32_t width = m_host.arrangedColumnWidth(from);
        std::int32_t t = 0;
        if (from < to) {
            t = to - 1;
            for (std::int32_t c = from; c < t; ++c) {
                m_viewColumns[std::size_t(c)] = m_viewColumns[std::size_t(c) + 1];
                m_host.setArrangedColumnWidth(c, m_host.arrangedColumnWidth(c + 1));
            }
        } else {
            t = to;
            for (std::int32_t c = from; c > t; --c) {
                m_viewColumns[std::size_t(c)] = m_viewColumns[std::size_t(c) - 1];
                m_host.setArrangedColumnWidth(c, m_host.arrangedColumnWidth(c - 1));
            }
        }
        m_viewColumns[std::size_t(t)] = d;
        m_host.setArrangedColumnWidth(t, width);
        moveHideEntry(d, t - from);
        if (!saved.empty())
            restoreSortOrder(saved);
    }

    // The count, then data column and width per entry (hidden widths negated), each followed by
    // one space.
    void getSettings(std::string& out) const
    {
        std::ostringstream text;
        text << m_hideInfo.size() << ' ';
        for (const tHideInfo& entry : m_hideInfo) {
            text << entry.dataColumn << ' ';
            if (entry.hiddenWidth > 0)
                text << -entry.hiddenWidth << ' ';
            else
                text << m_host.arrangedColumnWidth(getViewColumn(entry.dataColumn)) << ' ';
        }
        out = text.str();
    }

    // The text comes from stored preferences: it is applied only when its pairs (as many as its
    // count, up to the list's columns) name distinct existing data columns with non-zero widths
    // and leave a column shown. Any other text counts as the empty one: every column shown in
    // data order. Columns the text does not name follow, shown, in data order.
    void setSettings(const std::string& text)
    {
        const auto saved = takeSortOrderAsData();
        std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
        if (!parseSettings(text, pairs))
            pairs.clear();
        std::vector<bool> named(std::size_t(m_iNumColumns), false);
        std::int32_t shown = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto [data, width] = pairs[i];
            named[std::size_t(data)] = true;
            m_hideInfo[i].dataColumn = data;
            if (width > 0) {
                m_hideInfo[i].hiddenWidth = 0;
                m_host.setArrangedColumnWidth(shown++, width);
            } else {
                m_hideInfo[i].hiddenWidth = -width;
            }
        }
        std::size_t next = pairs.size();
        for (std::int32_t data = 0; data < m_iNumColumns; ++data)
            if (!named[std::size_t(data)])
                m_hideInfo[next++] = {data, 0};
        rebuildViewColumns();
        m_host.onArrangedColumnsChanged(false);
        restoreSortOrder(saved, true);
    }

private:
    using SortEntry = typename SortOrderT::value_type;

    tHideInfo* findEntry(std::int32_t dataColumn) noexcept
    {
        for (tHideInfo& entry : m_hideInfo)
            if (entry.dataColumn == dataColumn)
                return &entry;
        return nullptr;
    }

    void rebuildViewColumns()
    {
        m_viewColumns.clear();
        for (const tHideInfo& entry : m_hideInfo)
            if (entry.hiddenWidth == 0)
                m_viewColumns.push_back(entry.dataColumn);
    }

    std::vector<SortEntry> takeSortOrderAsData()
    {
        SortOrderT& order = m_host.arrangedSortOrder();
        std::vector<SortEntry> saved;
        for (const SortEntry& sort : order) {
            SortEntry data = sort;
            data.first = getDataColumn(sort.first);
            saved.push_back(data);
        }
        order.clear();
        return saved;
    }

    void restoreSortOrder(const std::vector<SortEntry>& saved, bool always = false)
    {
        SortOrderT& order = m_host.arrangedSortOrder();
        order.clear();
        for (const SortEntry& data : saved) {
            const std::int32_t view = getViewColumn(data.first);
            if (view == -1)
                continue;
            SortEntry sort = data;
            sort.first = view;
            order.push_back(sort);
        }
        if (always || !saved.empty())
            m_host.onArrangedSortRequest(order);
    }

    // Moves the entry of data column d past |places| shown entries in the direction of the sign;
    // hidden entries keep their neighbours.
    void moveHideEntry(std::int32_t d, std::int32_t places)
    {
        auto it = std::find_if(m_hideInfo.begin(), m_hideInfo.end(), [d](const tHideInfo& e) { return e.dataColumn == d; });
        if (it == m_hideInfo.end() || places == 0)
            return;
        const tHideInfo moved = *it;
        std::size_t index = std::size_t(it - m_hideInfo.begin());
        m_hideInfo.erase(it);
        std::int32_t passed = 0;
        if (places > 0) {
            std::size_t at = index;
            for (; at < m_hideInfo.size(); ++at)
                if (m_hideInfo[at].hiddenWidth == 0 && ++passed == places)
                    break;
            m_hideInfo.insert(m_hideInfo.begin() + std::ptrdiff_t(std::min(at + 1, m_hideInfo.size())), moved);
        } else {
            std::size_t at = index;
            while (at > 0) {
                --at;
                if (m_hideInfo[at].hiddenWidth == 0 && ++passed == -places)
                    break;
            }
            m_hideInfo.insert(m_hideInfo.begin() + std::ptrdiff_t(at), moved);
        }
    }

    bool parseSettings(const std::string& text, std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) const
    {
        std::istringstream in(text);
        int count = 0;
        if (!(in >> count) || count <= 0)
            return false;
        const std::int32_t n = std::min(count, m_iNumColumns);
        std::vector<bool> seen(std::size_t(m_iNumColumns), false);
        std::int32_t shown = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            int data = 0;
            int width = 0;
            if (!(in >> data >> width) || data < 0 || data >= m_iNumColumns || seen[std::size_t(data)] || width == 0)
                return false;
            seen[std::size_t(data)] = true;
            pairs.emplace_back(data, width == std::numeric_limits<int>::min() ? -std::numeric_limits<int>::max() : width);
            if (width > 0)
                ++shown;
        }
        return shown > 0 || n < m_iNumColumns;
    }

    Host& m_host;
    std::int32_t m_iNumColumns;
    std::vector<std::int32_t> m_viewColumns;
    std::vector<tHideInfo> m_hideInfo;
};

} // namespace OV::QGL::DETAIL
