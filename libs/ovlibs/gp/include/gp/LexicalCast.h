#pragma once
// Numbers to and from text through the standard streams, in the classic locale. Only 7-bit
// text is read. Re-entrant; any non-real-time thread.

#include "gp/CharSequence.h"

#include <cstddef>
#include <string>

namespace OV::GP::DETAIL {

// Whole-text form: the text must be one number with nothing but white space around it.
// The value is set to 0 first; ok (may be null) tells whether it was read.
void LexicalCastHelper(CharSequence<char> text, float& value, bool* ok);
void LexicalCastHelper(CharSequence<char> text, double& value, bool* ok);
void LexicalCastHelper(CharSequence<char> text, int& value, bool* ok);
void LexicalCastHelper(CharSequence<char> text, unsigned& value, bool* ok);

// Positioned form: reads one number from start (leading white space skipped). end is the index
// just past the number, the text's size when the number reaches the end, npos on failure.
// The hexadecimal flag reads unsigned numbers in base 16.
void LexicalCastHelper(CharSequence<char> text, float& value, bool& ok, std::size_t& end, std::size_t start,
                       bool hexadecimal);
void LexicalCastHelper(CharSequence<char> text, unsigned& value, bool& ok, std::size_t& end, std::size_t start,
                       bool hexadecimal);

// Decimal text of the number.
void LexicalCastHelper(unsigned value, std::string& out, bool& ok);

} // namespace OV::GP::DETAIL
