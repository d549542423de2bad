#pragma once
// Heap vectors with over-aligned storage for the cores' sample and coefficient arrays: 64 bytes
// keeps every four-lane group inside one cache line and lets vector loads use aligned forms.

#include <boost/align/aligned_allocator.hpp>

#include <cstddef>
#include <vector>

namespace OV::DSP {

template <class T, std::size_t Alignment = 64>
using AlignedVector = std::vector<T, boost::alignment::aligned_allocator<T, Alignment>>;

using AlignedFloatVector = AlignedVector<float, 64>;

} // namespace OV::DSP
