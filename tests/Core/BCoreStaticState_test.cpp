/*
 * Checks which values the core statics hold at load time, how the SIMD flags follow the
 * processor's support bits, and how text becomes numbers. The load-state check collects its
 * finding as a text, which a child process turns into an exit code. The SIMD test overwrites
 * shared statics and therefore saves and restores them, while the number test keeps no state.
 */
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BSIMDFeatures.h"
#include "Core/BString.h"
#include "Core/BTextToNumber.h"
#include "Core/BUndoBuffer.h"

#include "gp/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What a freshly loaded process holds before any start-up code ran; the first deviation found.
std::string firstDeviationFromLoadState()
{
    if (BOptions::numRecentFiles != 0 || BOptions::idxLastBrowserPathFiles != 0
        || BOptions::lockStateLastBrowserPathFiles != 0 || BOptions::numCPUsUsed != 0)
        return "an option counter is not 0";
    if (BOptions::useMemoryExtension || BOptions::loadSamplesInBackground)
        return "an option flag is set";
    // The list holds addresses, so the loop inspects the statics themselves and not copies of
    // them.
    for (const BFileName* path : {&BOptions::lastLoadPath, &BOptions::lastSavePath, &BOptions::kcDestProgramPath,
             &BOptions::kcDestSamplePath, &BOptions::batchCollectDstPath, &BOptions::batchCollectSrcPath,
             &BOptions::automapTemplateFilename, &BOptions::t2pMiniViewLastLoadedPatch,
             &BOptions::lastMissingSamplesFolder}) {
        if (!path->IsEmpty())
            return "a single option path is not empty";
    }
    for (const auto& path : BOptions::lastBrowserPathFiles)
        if (!path.IsEmpty())
            return "lastBrowserPathFiles holds a path";
    for (const auto& path : BOptions::lastBrowserPathFav)
        if (!path.IsEmpty())
            return "lastBrowserPathFav holds a path";
    for (const auto& path : BOptions::recentFiles)
        if (!path.IsEmpty())
            return "recentFiles holds a path";
    if (!BOptions::searchDBFolders.empty() || !BOptions::searchDBFoldersCustom.empty()
        || !BOptions::defInstAuthor.empty())
        return "an option list or text is not empty";
    if (BMessage::hasGuiThread || BMessage::asycnEventManager || BMessage::asyncMessage.object
        || BMessage::asyncMessage.text.HasText() || BMessage::asyncMessage.result != 0)
        return "the message-box hand-over is not zero";
    if (BUndoBuffer::undoBuffer.GetNumEntries(0) != 0)
        return "the undo buffer holds entries";

    // The processor probe alone does not set the flags, even on a processor with SSE and SSE2.
    OV::GP::SystemInfo::init();
    if (BSIMDFeatures::ssePresent || BSIMDFeatures::sse2Present)
        return "a SIMD flag is set before Check";
    // An empty text means that no deviation was found; the caller maps it to exit code 0.
    return {};
}

TEST(BCoreStaticState, FreshProcessHoldsOnlyZerosBeforeStartUp)
{
    // Other tests in this binary change these statics; a re-executed child sees them as loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The finding travels by stderr, which the failure report shows when the exit code is not 0.
    // The empty matcher accepts any output, so the exit code alone decides.
    EXPECT_EXIT(
        {
            const std::string deviation = firstDeviationFromLoadState();
            std::fputs(deviation.c_str(), stderr);
            std::exit(deviation.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BSIMDFeatures, EachFlagFollowsItsOwnBit)
{
    const std::uint32_t saved = OV::GP::SystemInfo::s_eSIMDSupport;
    const bool savedSse = BSIMDFeatures::ssePresent;
    const bool savedSse2 = BSIMDFeatures::sse2Present;
    const struct {
        std::uint32_t bits;
        bool sse;
        bool sse2;
    } rows[] = {
        {0, false, false},
        {OV::GP::eSIMD_SSE, true, false},
        {OV::GP::eSIMD_SSE2, false, true},
        {OV::GP::eSIMD_MMX | OV::GP::eSIMD_3DNowExt | OV::GP::eSIMD_SSE3 | OV::GP::eSIMD_AVX, false, false},
        {OV::GP::eSIMD_SSE | OV::GP::eSIMD_SSE2 | OV::GP::eSIMD_SSE41, true, true},
    };
    // The support word is set by hand, so the outcome does not depend on the machine. The flags
    // are not reset between rows: after the SSE row ssePresent is true and the SSE2 row wants it
    // false, so Check has to clear flags as well as set them.
    for (const auto& row : rows) {
        OV::GP::SystemInfo::s_eSIMDSupport = row.bits;
        BSIMDFeatures::Check();
        EXPECT_EQ(BSIMDFeatures::ssePresent, row.sse) << std::hex << row.bits;
        EXPECT_EQ(BSIMDFeatures::sse2Present, row.sse2) << std::hex << row.bits;
    }
    // The flags are restored from their own copies and not by calling Check again, because they
    // may have been false while the support bits were set, as they are before the first Check.
    OV::GP::SystemInfo::s_eSIMDSupport = saved;
    BSIMDFeatures::ssePresent = savedSse;
    BSIMDFeatures::sse2Present = savedSse2;
}

TEST(BTextToNumber, ParsesWholeNumbersOnlyAndWithinRange)
{
    // The spaces go and the comma becomes a decimal point, so the text is read as 1.5E3. Here and
    // below, the value_or fallback differs from the expected number, so a failed conversion cannot
    // pass as a success.
    EXPECT_FLOAT_EQ(boost::convert<float>(BString::MakeNumInputSafe(" 1,5 E3 "), cnv).value_or(-1.0f), 1500.0f);
    EXPECT_FLOAT_EQ(boost::convert<float>("-0.25", cnv).value_or(0.0f), -0.25f);
    // No value rather than a partial parse, an infinity or a wrapped integer.
    for (const char* bad : {"", "12abc", "abc", "1e400", "1.5.2"})
        EXPECT_FALSE(boost::convert<float>(bad, cnv)) << bad;
    // 99,999,999,999 is far above 2,147,483,647, the largest 32-bit int.
    EXPECT_FALSE(boost::convert<int>("99999999999", cnv));
    EXPECT_EQ(boost::convert<int>("-42", cnv).value_or(0), -42);
}

} // namespace
