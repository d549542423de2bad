#pragma once
// Unicode normalisation of UTF-8 names: the file system on this platform stores names
// precomposed (form C). Plain functions, any thread.

#include <string>

namespace OV::GP::DETAIL {

// The text in normalisation form C; the text unchanged when it is not valid UTF-8.
std::string toPrecomposed(std::string const& utf8);

} // namespace OV::GP::DETAIL
