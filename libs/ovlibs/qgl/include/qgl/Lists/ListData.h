#pragma once
// The ready-made row store of a list: rows of cells held through shared handles, so that sorting,
// inserting and removing move one handle per row and never copy cells, with header texts and a
// cell type per column. A mix-in of the list that shows it, which it asks to end an in-place
// edit before rows or columns change and to lay out and redraw afterwards. Main thread.

#include "qgl/Lists/AlphaNumericalValue.h"
#include "qgl/Lists/ListControlBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OV::QGL::DETAIL {

class ListRow {
public:
    using eCellType = ListControlBase::eCellType;

    class Cell : public AlphaNumericalValue {
    public:
        Cell() = default;
        virtual ~Cell() = default;
        Cell(const Cell&) = default;
        Cell& operator=(const Cell&) = default;
        eCellType m_eCellType = ListControlBase::eCellDisplay;
    };

    ListRow() = default;
    virtual ~ListRow() = default;
    ListRow(const ListRow&) = delete;
    ListRow& operator=(const ListRow&) = delete;

    // Callers pass a column below the column count; the row does not test it.
    const AlphaNumericalValue& getValue(int column) const { return m_cells[std::size_t(column)]; }
    const std::string& getString(int column) const { return m_cells[std::size_t(column)].getString(); }
    void setValue(int column, const std::string& text, eCellType type);
    void setValue(int column, bool value, eCellType type);

    union {
        void* m_pUserData;
        std::int64_t m_iUserData;
    } m_userData{nullptr};
    std::int32_t m_iIcon1Index = -1;
    std::int32_t m_iIcon2Index = -1;
    bool m_bSelected = false;
    bool m_bEnabled = true;
    std::vector<Cell> m_cells;
};

class ListData {
public:
    using eCellType = ListControlBase::eCellType;
    // 0 not editable, 1 text edit, any other value value edit.
    using eColumnEditMode = std::int32_t;

    // A shared owning handle of one row; a default one holds a new row.
    class Row : public std::shared_ptr<ListRow> {
    public:
        Row() : std::shared_ptr<ListRow>(std::make_shared<ListRow>()) {}
    };

    ListData() = default;
    virtual ~ListData() = default;
    ListData(const ListData&) = delete;
    ListData& operator=(const ListData&) = delete;

    // The owning list recomputes its layout and redraws.
    virtual void doInvalidate() = 0;
    // The owning list ends an in-place edit, committing it when asked.
    virtual void endEditMode(bool commit) = 0;

    int addEntry();
    void clear();
    void resize(int count, bool keepRows);
    void setNumCols(int count);
    int getNumEntries() const noexcept { return int(m_rows.size()); }
    int getNumColumns() const noexcept { return m_iNumCols; }
    // Null outside the rows.
    ListRow* getEntry(int row) const noexcept;
    // False for a row outside the rows; the column must be valid. The second text is ignored.
    bool setString(int row, int column, const char* text, const char* secondText);
    const std::string& getString(int row, int column) const;
    void setDispHeader(int column, const char* text);
    const std::string& getHeader(int column) const { return m_headers[std::size_t(column)]; }
    void setEditMode(int column, eColumnEditMode mode);
    void setCellType(int column, eCellType type);
    eCellType getColumnCellType(int column) const { return m_cellTypes[std::size_t(column)]; }
    std::int64_t getUserDataInt(int row) const;
    bool setUserDataInt(int row, long value);
    void* getUserDataPtr(int row) const;
    bool setUserDataPtr(int row, void* value);

    std::vector<Row>& getRows() noexcept { return m_rows; }
    const std::vector<Row>& getRows() const noexcept { return m_rows; }

protected:
    void fitCells(ListRow& row) const;

    std::vector<Row> m_rows;
    int m_iNumCols = 0;
    std::vector<std::string> m_headers;
    std::vector<eCellType> m_cellTypes;
    bool m_bCommitPending = false;
};

// Orders rows by a sort order of (column, direction) pairs, the first the primary key.
class Sorter {
public:
    explicit Sorter(const ListControlBase::SortOrder* order) noexcept : m_pOrder(order) {}
    bool operator()(const ListData::Row& a, const ListData::Row& b) const;

private:
    const ListControlBase::SortOrder* m_pOrder;
};

} // namespace OV::QGL::DETAIL
