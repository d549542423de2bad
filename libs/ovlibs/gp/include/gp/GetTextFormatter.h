#pragma once
// Translated printf-like messages through cached Boost.Format formatters. A translation is used
// as a format only when it asks for no more and no other arguments than the English format it
// translates; otherwise the English format is used (and the mismatch reported once, like a
// format error). Callers copy the formatter, feed the arguments and take the string; when that
// throws they return DETAIL::handleI18NFormatError. Any thread: the cache is locked.

#include <string>

#include <boost/format.hpp>

#include "gp/GetTextDomain.h"

namespace OV::GP {

// The formatter for the format text, cached by the text's address. Throws the formatter's
// error when the English format itself is malformed.
const boost::format& GetTextFormatter(GetTextDomain<const char*>& domain, const char* format);

namespace DETAIL {

// On the first failure of the process only, an alert "Internationalization exception:" with the
// error and the format; always returns the format's translation in the "lib" domain, unformatted.
std::string handleI18NFormatError(const boost::io::format_error& error, const char* format);

// One argument into the format; a malformed format throws the formatter's error. Instantiated
// for std::string, const char*, float, std::int32_t, std::uint32_t and double.
template <typename T>
std::string BasicFormat(const char* format, const T& arg);

// True when the translation's directives ask only for arguments that the original asks for,
// each with the same kind of conversion, and nothing that writes or takes extra arguments
// (%n, "*" widths).
bool isCompatibleTranslation(const char* original, const char* translation);

// A format text filled with the arguments in order through a Boost.Format formatter. A malformed
// format, or too few or too many arguments, throws the formatter's error.
template <typename Char>
struct FormatApply {
    template <typename... Args>
    static std::basic_string<Char> apply(const Char* format, const Args&... args)
    {
        boost::basic_format<Char> formatter(format);
        (formatter % ... % args);
        return formatter.str();
    }
};

} // namespace DETAIL

} // namespace OV::GP
