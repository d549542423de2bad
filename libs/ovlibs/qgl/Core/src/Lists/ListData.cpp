/*
 * Keeps the rows, cells, headers and per-column cell types of a list, and compares rows for
 * sorting. Changes to the number of rows or columns first end a running edit with commit, while
 * its cell still exists, and finish with doInvalidate. fitCells ties every row to m_iNumCols, and
 * the cell access by column relies on that. Column types act as templates that setString copies
 * into the cells it writes. Sorter ranks two rows by a list of column and direction pairs.
 */
#include "qgl/Lists/ListData.h"

namespace OV::QGL::DETAIL {

void ListRow::setValue(int column, const std::string& text, eCellType type)
{
    Cell& cell = m_cells[std::size_t(column)];
    cell.setString(text);
    cell.m_eCellType = type;
}

void ListRow::setValue(int column, bool value, eCellType type)
{
    Cell& cell = m_cells[std::size_t(column)];
    cell.setNumber(Value(value ? 1 : 0, eInt));
    cell.m_eCellType = type;
}

void ListData::fitCells(ListRow& row) const
{
    row.m_cells.resize(std::size_t(m_iNumCols));
}

int ListData::addEntry()
{
    endEditMode(true);
    Row row;
    fitCells(*row);
    m_rows.push_back(std::move(row));
    doInvalidate();
    return int(m_rows.size()) - 1;
}

void ListData::clear()
{
    endEditMode(true);
    // Headers, column count and column types survive, so the list can be filled again at once.
    resize(0, false);
    doInvalidate();
}

void ListData::resize(int count, bool keepRows)
{
    endEditMode(true);
    count = std::max(count, 0);
    const int current = int(m_rows.size());
    if (count != current) {
        if (count < current) {
            if (keepRows) {
                m_rows.resize(std::size_t(count));
            } else {
                m_rows.clear();
                m_rows.resize(std::size_t(count));
            }
        } else if (keepRows) {
            for (int i = current; i < count; ++i)
                addEntry();
        } else {
            m_rows.resize(std::size_t(count));
        }
        // Rows appended through addEntry already have their cells, so growth that keeps the rows
        // can skip this pass. Rows created by m_rows.resize get their cells here.
        if (!keepRows || count < current)
            for (Row& row : m_rows)
                fitCells(*row);
    }
    doInvalidate();
}

void ListData::setNumCols(int count)
{
    endEditMode(true);
    // The count must be set before the loop, because fitCells reads it. Shrinking drops the cells,
    // headers and types at the end, while new columns start with an empty header and display-only
    // cells.
    m_iNumCols = std::max(count, 0);
    for (Row& row : m_rows)
        fitCells(*row);
    m_headers.resize(std::size_t(m_iNumCols));
    m_cellTypes.resize(std::size_t(m_iNumCols), ListControlBase::eCellDisplay);
    doInvalidate();
}

ListRow* ListData::getEntry(int row) const noexcept
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)].get() : nullptr;
}

// A row out of range is reported with false, but the column must be valid, as it is used as an
// index unchecked. A null text is stored as an empty string.
bool ListData::setString(int row, int column, const char* text, const char*)
{
    ListRow* entry = getEntry(row);
    if (entry == nullptr)
        return false;
    entry->setValue(column, std::string(text != nullptr ? text : ""), m_cellTypes[std::size_t(column)]);
    doInvalidate();
    return true;
}

const std::string& ListData::getString(int row, int column) const
{
    return m_rows[std::size_t(row)]->getString(column);
}

void ListData::setDispHeader(int column, const char* text)
{
    // A header beyond the last column widens the whole list: setting column 5 in a list of 3
    // columns gives 6, and the rows get the extra cells too.
    if (column >= m_iNumCols)
        setNumCols(column + 1);
    m_headers[std::size_t(column)] = text != nullptr ? text : "";
    doInvalidate();
}

// Affects cells written afterwards through setString. Cells already filled keep the type they were
// given then.
void ListData::setEditMode(int column, eColumnEditMode mode)
{
    m_cellTypes[std::size_t(column)] = mode == 0   ? ListControlBase::eCellDisplay
                                       : mode == 1 ? ListControlBase::eCellTextEdit
                                                   : ListControlBase::eCellValueEdit;
}

void ListData::setCellType(int column, eCellType type)
{
    m_cellTypes[std::size_t(column)] = type;
}

std::int64_t ListData::getUserDataInt(int row) const
{
    return m_rows[std::size_t(row)]->m_userData.m_iUserData;
}

bool ListData::setUserDataInt(int row, long value)
{
    m_rows[std::size_t(row)]->m_userData.m_iUserData = value;
    return true;
}

void* ListData::getUserDataPtr(int row) const
{
    return m_rows[std::size_t(row)]->m_userData.m_pUserData;
}

bool ListData::setUserDataPtr(int row, void* value)
{
    m_rows[std::size_t(row)]->m_userData.m_pUserData = value;
    return true;
}

bool Sorter::operator()(const ListData::Row& a, const ListData::Row& b) const
{
    // Without an order no row comes before another, so all rows count as equal.
    if (m_pOrder == nullptr)
        return false;
    for (const auto& [column, direction] : *m_pOrder) {
        // A key beyond the cells (the columns shrank after the order was set) decides nothing.
        if (column < 0 || std::size_t(column) >= a->m_cells.size() || std::size_t(column) >= b->m_cells.size())
            continue;
        const AlphaNumericalValue& va = a->getValue(column);
        if (va.getKind() > AlphaNumericalValue::kText)
            continue;
        const std::int32_t result = va.compareOrder(b->getValue(column));
        // The first key that differs decides. With column 1 descending and then column 0
        // ascending, rows equal in column 1 are ranked by column 0.
        if (result != 0)
            return direction == ListControlBase::eSortDescending ? result > 0 : result < 0;
    }
    // Full equality must give false, because sorting algorithms require a strict order.
    return false;
}

} // namespace OV::QGL::DETAIL
