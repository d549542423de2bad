#pragma once
// BDyxMorphGroup: one morph group of an instrument, the set of zones (by their morphGroupIdx)
// that morph maps blend between. The instrument keeps its groups in a vector. Only the change
// flag lives here so far: it tells RecalcAllMorphMaps which maps to recompute. Control thread.

struct BDyxMorphGroup {
    bool changed = true;
};
