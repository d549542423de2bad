#pragma once
// OV::QGL::DETAIL::ListControlBase: the base of the column lists. So far it holds what the list
// data and their users share: the cell types, the sort directions and the sort order.

#include <cstdint>
#include <list>
#include <utility>

namespace OV::QGL {

enum eSelectionMode : std::int32_t { eSelectionNone = 0, eSelectionSingle = 1, eSelectionMultiple = 2 };

namespace DETAIL {

class ListControlBase {
public:
    enum eCellType : std::int32_t { eCellDisplay = 1, eCellTextEdit = 2, eCellValueEdit = 3 };
    enum eSortDirection : std::int32_t { eSortAscending = 0, eSortDescending = 1, eSortRemove = 2 };
    // (view column, direction) pairs, the first the primary key.
    using SortOrder = std::list<std::pair<int, eSortDirection>>;
};

} // namespace DETAIL
} // namespace OV::QGL
