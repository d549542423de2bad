#pragma once
// cnv: the one shared text-to-number converter (Boost.Convert over Spirit, default settings,
// decimal base). Typed values pass through BString::MakeNumInputSafe before they reach it; the
// converter reports a text that is not wholly a number, or one outside the target type's
// range, as no value instead of guessing.
//
// Threads: the converter keeps no state between calls; callers on the main thread share it.

#include <boost/convert.hpp>
#include <boost/convert/spirit.hpp>

extern boost::cnv::spirit cnv;
