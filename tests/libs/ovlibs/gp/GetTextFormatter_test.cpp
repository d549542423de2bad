/*
 * Covers the path from a format text through its catalogue translation to a finished
 * `boost::format` result. A translation is used only if its directives fit the arguments of the
 * original; otherwise the original is formatted and the user is alerted. Errors that appear later,
 * while arguments are fed, make the caller receive the untranslated format. The alert is raised
 * once per process, so the tests that count alerts depend on which of them runs first.
 */
#include "gp/GetTextFormatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogueFixture.h"
#include "gp/Message.h"

using OV::GP::GetTextDomain;
using OV::GP::GetTextFormatter;
using OV::GP::GetTextLoader;
using OV::GP::Message;
using OV::GP::DETAIL::BasicFormat;
using OV::GP::DETAIL::isCompatibleTranslation;
using tessora::test::buildMo;
using tessora::test::ResourcesFolder;

namespace {

// Counts the alerts and keeps the last text.
class AlertCounter {
public:
    AlertCounter()
    {
        // The functor is a static shared by the whole process and captures `this`, so one counter
        // may be alive at a time and it must not be copied or moved.
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType type, Message::eButton def,
                                               Message::eIcon icon, const char* caption) {
            ++count;
            last = text.str();
            EXPECT_EQ(type, Message::eTypeOK);
            EXPECT_EQ(def, Message::eButtonNone);
            EXPECT_EQ(icon, Message::eIconInformation);
            EXPECT_EQ(caption, nullptr);
            return Message::eButtonOK;
        };
    }
    // Clearing the functor is essential: left in place it would call into a destroyed counter.
    ~AlertCounter() { Message::s_showMessageFunctor = nullptr; }

    int count = 0;
    std::string last;
};

// Feeds the arguments the way a caller would and turns a format error into the fallback text.
// Boost throws on a surplus argument while it is fed, and on a missing one in `str()`, so both
// steps have to sit inside the `try`.
template <typename... Args>
std::string formatted(GetTextDomain<const char*>& domain, const char* format, const Args&... args)
{
    try {
        // A copy is taken because `GetTextFormatter` returns a reference to its cached object;
        // feeding that directly would leave arguments behind for the next caller.
        boost::format f = GetTextFormatter(domain, format);
        (f % ... % args);
        return f.str();
    } catch (const boost::io::format_error& error) {
        return OV::GP::DETAIL::handleI18NFormatError(error, format);
    }
}

} // namespace

TEST(TranslationCheck, AcceptsOnlyTheOriginalsArguments)
{
    struct Case {
        const char* original;
        const char* translation;
        bool accepted;
    };
    // Arguments are compared by position, not by their order in the text. In "%2$d von %1$s"
    // argument 1 is still a string and argument 2 still a number, so it fits "%s of %d"; "%3$s"
    // asks for an argument the caller does not pass.
    const Case cases[] = {
        {"%d files", "%d Dateien", true},
        {"%s of %d", "%2$d von %1$s", true},  // reordered
        {"%1% of %2%", "%2% sur %1%", true},
        {"%s: %d", "%1%: %2%", true},          // untyped directives fit any argument
        {"100%% done", "100%% fertig", true},
        {"%5.2f dB", "%.1f dB", true},
        {"%|1$-8s|", "%|1$s|", true},
        {"Done", "Fertig", true},
        {"%d files", "%s Dateien", false},     // another conversion
        {"%d files", "%d %s Dateien", false},  // more arguments
        {"%s", "%s%n", false},                 // writes through an argument
        {"%d", "%*d", false},                  // takes a width argument
        {"%s of %d", "%3$s", false},
        {"%s and %s", "%1$s", false},          // drops the last argument: feeding it would fail
        {"%d", "%q", false},
        {"%d", "50%", false},                  // malformed
    };
    for (const Case& c : cases)
        EXPECT_EQ(isCompatibleTranslation(c.original, c.translation), c.accepted) << c.original << " -> " << c.translation;
}

TEST(GetTextFormatter, HostileTranslationsFallBackToTheOriginalAndAlertOnce)
{
    ResourcesFolder resources;
    // The domain is keyed by `const char*`, so static arrays give each text one address that stays
    // valid for as long as the cache refers to it.
    static const char kFiles[] = "%d files";
    static const char kFrom[] = "%s of %d";
    static const char kGood[] = "%1% of %2%";
    static const char kMissing[] = "%s and %s";
    // The first translation wants more arguments and contains `%n`, so it is refused. The last one
    // fits its original and fails only later, when too few arguments are fed.
    resources.addCatalogue("DEU", "fmt", buildMo({{kFiles, "%s %s %s %n Dateien"},
                                                  {kFrom, "%2$d von %1$s"},
                                                  {kGood, "%2% von %1%"},
                                                  {kMissing, "%s und %s"}}));
    GetTextLoader::initLocale("de");
    GetTextDomain<const char*> domain("fmt");
    AlertCounter alerts;

    EXPECT_EQ(formatted(domain, kFiles, 3), "3 files");
    // This lookup has to be the first in the process to raise the alert; a test placed earlier
    // that raises it would leave the count at 0.
    EXPECT_EQ(alerts.count, 1);
    EXPECT_NE(alerts.last.find("Internationalization exception:\n"), std::string::npos);
    EXPECT_NE(alerts.last.find("\n( '%d files' )"), std::string::npos);
    // Cached: the same formatter, no second alert.
    EXPECT_EQ(&GetTextFormatter(domain, kFiles), &GetTextFormatter(domain, kFiles));
    EXPECT_EQ(formatted(domain, kFiles, 4), "4 files");

    EXPECT_EQ(formatted(domain, kFrom, std::string("A"), 2), "2 von A");
    EXPECT_EQ(formatted(domain, kGood, 1, 2), "2 von 1");

    // Too few arguments for a fitting translation: the untranslated format, no second alert.
    EXPECT_EQ(formatted(domain, kMissing, std::string("x")), kMissing);
    EXPECT_EQ(alerts.count, 1);
}

TEST(GetTextFormatter, FormatErrorReturnsTheUntranslatedFormat)
{
    // The alert is once per process and was spent above (or in an earlier run of this test's
    // own process); what the caller gets back does not depend on it.
    GetTextDomain<const char*> domain("none");
    AlertCounter alerts;
    static const char kTwo[] = "%s and %s";
    static const char kOne[] = "only %d";
    // The first call supplies one argument too few and the second one too many, so both places
    // where Boost can throw are reached.
    EXPECT_EQ(formatted(domain, kTwo, std::string("a")), kTwo);
    EXPECT_EQ(formatted(domain, kOne, 1, 2), kOne);
    EXPECT_LE(alerts.count, 1);
}

TEST(BasicFormat, FormatsOneArgumentOfEachType)
{
    EXPECT_EQ(BasicFormat("[%s]", std::string("abc")), "[abc]");
    EXPECT_EQ(BasicFormat("[%s]", static_cast<const char*>("xyz")), "[xyz]");
    // 2.25 is exact in binary, so one decimal is a true tie, and it rounds to the even digit: 2.2,
    // not 2.3.
    EXPECT_EQ(BasicFormat("%.1f", 2.25f), "2.2");
    EXPECT_EQ(BasicFormat("%d", std::int32_t{-5}), "-5");
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a conversion to `int` on the
    // way would show up as a negative number.
    EXPECT_EQ(BasicFormat("%1%", std::uint32_t{4000000000u}), "4000000000");
    EXPECT_EQ(BasicFormat("%.3f", 0.5), "0.500");
    EXPECT_THROW(BasicFormat("%d %d", 1.0), boost::io::format_error);
    EXPECT_THROW(BasicFormat("50%", 1.0), boost::io::format_error);
}

TEST(FormatApply, FillsTwoTextsInOrderAndThrowsOnAMismatch)
{
    using Apply = OV::GP::DETAIL::FormatApply<char>;
    // Numbered directives let a translation swap the two names while the caller keeps passing file
    // first and folder second.
    const char* file = "Pad.oti";
    const char* folder = "Instruments";
    EXPECT_EQ(Apply::apply("%s in %s", file, folder), "Pad.oti in Instruments");
    EXPECT_EQ(Apply::apply("%2% before %1%", file, folder), "Instruments before Pad.oti");
    EXPECT_THROW(Apply::apply("%s", file, folder), boost::io::format_error) << "one argument too many";
    EXPECT_THROW(Apply::apply("%s %s %s", file, folder), boost::io::format_error) << "one too few";
}
