#pragma once
// The target lists of one version-2 modulator element, one tag list per target row, in file
// order. The lists belong to the patch reader and outlive every reader that walks them; a null
// entry is passed over. Read on the loading thread only.
#include "Core/BT2PrsVTagList.h"

#include <vector>

struct BT2PrsVTagListList {
    std::vector<const BT2PrsVTagList*> lists;
};
