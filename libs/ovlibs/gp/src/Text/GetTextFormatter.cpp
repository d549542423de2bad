#include "gp/GetTextFormatter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "gp/Message.h"

namespace OV::GP {

namespace {

enum class Conversion { Any, Integer, Char, Float, String, Pointer, Count, Unknown };

struct Directive {
    int argument;
    Conversion conversion;
    bool starred; // "*" width or precision: takes an argument of its own
};

// Argument numbers beyond any real format are capped rather than overflowing.
int number(std::string_view digits)
{
    int value = 0;
    for (char c : digits)
        value = std::min(value * 10 + (c - '0'), 1 << 20);
    return value;
}

Conversion classify(char c)
{
    switch (c) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        return Conversion::Integer;
    case 'c': case 'C':
        return Conversion::Char;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        return Conversion::Float;
    case 's': case 'S':
        return Conversion::String;
    case 'p':
        return Conversion::Pointer;
    case 'n':
        return Conversion::Count;
    default:
        return Conversion::Unknown;
    }
}

// Parses "[N$][flags][width][.precision][length][conversion]" from i; with `bracketed` the
// conversion may be missing and the directive ends at "|". Returns false when it does not parse.
bool parseSpec(std::string_view f, std::size_t& i, bool bracketed, int& sequential, Directive& d)
{
    auto digits = [&](std::size_t& at) {
        std::size_t start = at;
        while (at < f.size() && f[at] >= '0' && f[at] <= '9')
            ++at;
        return at - start;
    };
    d = {0, Conversion::Any, false};
    std::size_t j = i;
    if (digits(j) > 0 && j < f.size() && f[j] == '$') {
        d.argument = number(f.substr(i, j - i));
        i = j + 1;
    }
    while (i < f.size() && std::string_view("-+ #0'").find(f[i]) != std::string_view::npos)
        ++i;
    if (i < f.size() && f[i] == '*') {
        d.starred = true;
        ++i;
    } else {
        digits(i);
    }
    if (i < f.size() && f[i] == '.') {
        ++i;
        if (i < f.size() && f[i] == '*') {
            d.starred = true;
            ++i;
        } else {
            digits(i);
        }
    }
    while (i < f.size() && std::string_view("hlLqjzt").find(f[i]) != std::string_view::npos)
        ++i;
    if (i >= f.size())
        return false;
    if (bracketed && f[i] == '|') {
        ++i;
    } else {
        d.conversion = classify(f[i++]);
        if (bracketed) {
            if (i >= f.size() || f[i] != '|')
                return false;
            ++i;
        }
    }
    if (d.argument == 0)
        d.argument = ++sequential;
    return true;
}

// The directives of a printf-like or Boost.Format text; nullopt when it does not parse.
std::optional<std::vector<Directive>> scan(std::string_view f)
{
    std::vector<Directive> out;
    int sequential = 0;
    for (std::size_t i = 0; i < f.size();) {
        if (f[i++] != '%')
            continue;
        if (i >= f.size())
            return std::nullopt;
        if (f[i] == '%') {
            ++i;
            continue;
        }
        Directive d{};
        std::size_t j = i;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9')
            ++j;
        if (j > i && j < f.size() && f[j] == '%') { // %N%
            d = {number(f.substr(i, j - i)), Conversion::Any, false};
            i = j + 1;
        } else if (f[i] == '|') {
            ++i;
            if (!parseSpec(f, i, true, sequential, d))
                return std::nullopt;
        } else if (!parseSpec(f, i, false, sequential, d)) {
            return std::nullopt;
        }
        out.push_back(d);
    }
    return out;
}

std::atomic<bool> g_formatErrorReported{false};

void reportOnce(const char* description, const char* format)
{
    if (g_formatErrorReported.exchange(true))
        return;
    std::string text = "Internationalization exception:\n";
    text += description;
    text += "\n( '";
    text += format ? format : "???";
    text += "' )";
    Message::show(text, Message::eTypeOK, Message::eButtonNone, Message::eIconInformation, nullptr);
}

std::mutex g_formatterMutex;

std::map<const char*, boost::format>& formatters()
{
    static std::map<const char*, boost::format> s_formatters;
    return s_formatters;
}

} // namespace

bool DETAIL::isCompatibleTranslation(const char* original, const char* translation)
{
    const auto want = scan(original ? original : "");
    const auto got = scan(translation ? translation : "");
    if (!want || !got)
        return false;
    std::map<int, Conversion> allowed;
    int wantMax = 0;
    for (const Directive& d : *want) {
        auto [it, inserted] = allowed.emplace(d.argument, d.conversion);
        if (!inserted && it->second == Conversion::Any)
            it->second = d.conversion;
        wantMax = std::max(wantMax, d.argument);
    }
    int gotMax = 0;
    for (const Directive& d : *got) {
        if (d.starred || d.conversion == Conversion::Count || d.conversion == Conversion::Unknown)
            return false;
        auto it = allowed.find(d.argument);
        if (it == allowed.end())
            return false;
        if (d.conversion != Conversion::Any && it->second != Conversion::Any && d.conversion != it->second)
            return false;
        gotMax = std::max(gotMax, d.argument);
    }
    // The formatter counts arguments up to the highest one asked for: dropping the last
    // argument would make feeding it fail.
    return gotMax == wantMax;
}

const boost::format& GetTextFormatter(GetTextDomain<const char*>& domain, const char* format)
{
    const boost::format* result = nullptr;
    std::string problem;
    {
        std::lock_guard<std::mutex> lock(g_formatterMutex);
        auto& cache = formatters();
        if (auto it = cache.find(format); it != cache.end())
            return it->second;

        const char* original = format ? format : "";
        const std::string& translation = domain.get(format);
        std::optional<boost::format> compiled;
        if (translation == original) {
            compiled.emplace(original);
        } else if (DETAIL::isCompatibleTranslation(original, translation.c_str())) {
            try {
                compiled.emplace(translation);
            } catch (const boost::io::format_error& error) {
                problem = error.what();
            }
        } else {
            problem = "the translation asks for other arguments than its format";
        }
        if (!compiled)
            compiled.emplace(original); // throws to the caller when the format itself is malformed
        result = &cache.emplace(format, std::move(*compiled)).first->second;
    }
    // Outside the lock: the alert is modal.
    if (!problem.empty())
        reportOnce(problem.c_str(), format);
    return *result;
}

std::string DETAIL::handleI18NFormatError(const boost::io::format_error& error, const char* format)
{
    reportOnce(error.what(), format);
    return format ? GetLibraryTextDomain().get(format) : std::string();
}

template <typename T>
std::string DETAIL::BasicFormat(const char* format, const T& arg)
{
    return (boost::format(format ? format : "") % arg).str();
}

template std::string DETAIL::BasicFormat<std::string>(const char*, const std::string&);
template std::string DETAIL::BasicFormat<const char*>(const char*, const char* const&);
template std::string DETAIL::BasicFormat<float>(const char*, const float&);
template std::string DETAIL::BasicFormat<std::int32_t>(const char*, const std::int32_t&);
template std::string DETAIL::BasicFormat<std::uint32_t>(const char*, const std::uint32_t&);
template std::string DETAIL::BasicFormat<double>(const char*, const double&);

} // namespace OV::GP
