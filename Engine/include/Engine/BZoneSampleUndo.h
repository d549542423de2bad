#pragma once
// BZoneSampleUndo: the history of destructive edits of a zone's sample: the sample files each
// edit left behind, oldest first. Owned by its zone, which deletes it on reset and destruction;
// control thread only.

#include "Core/BFileName.h"

#include <vector>

class BZoneSampleUndo {
public:
    void Push(const BFileName& file) { m_files.emplace_back(); m_files.back().Clone(file); }
    int Count() const noexcept { return static_cast<int>(m_files.size()); }
    const BFileName* Get(int index) const noexcept {
        return index >= 0 && index < Count() ? &m_files[static_cast<std::size_t>(index)] : nullptr;
    }

private:
    std::vector<BFileName> m_files;
};
