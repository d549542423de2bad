// The missing-sample search over a read context's file-name table and the write-back of the
// resolutions, on real files in a temporary folder whose modification times the tests set, and
// on real container files for the samples inside a container.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Core/BTimeConversion.h"
#include "Core/Monolith/BMonolith.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "../../Core/Monolith/MonolithImage.h"
#include "TestSupport.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using boost::posix_time::ptime;
using tessora::test::TempDir;
using Requirement = SER::eLoadRequirement;

constexpr std::int64_t kHour = 3600;
// The modification time every file gets unless a test says otherwise (whole seconds since 1970).
constexpr std::int64_t kT = 1600000000;

// The conversion takes whole seconds only, so a fraction has to be added afterwards as
// microseconds.
ptime Seconds(std::int64_t seconds, std::int64_t micros = 0)
{
    return BTimeConv::sec1970_to_dateTime(static_cast<unsigned long long>(seconds)) +
           boost::posix_time::microseconds(micros);
}
// Stands for an unknown time. EXPECT_EQ treats two of these as equal, but TimeStampsEqual refuses
// them even against each other.
const ptime kNotADate{boost::posix_time::not_a_date_time};

BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

// utimensat takes the access time first and the modification time second; both get the same value.
// The ASSERT leaves only this helper, so after a failure the calling test still runs on.
void SetModificationTime(const std::filesystem::path& file, std::int64_t seconds, long nanoseconds = 0)
{
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// A read context over nothing: the tests fill its lists as a file-name table would.
struct Context : SER::ReadContext {
    Context() : SER::ReadContext(nullptr, BFileName(), 0, 0, 0) {}
    // A sample entry as the table reader leaves it: not checked yet.
    void AddSample(const BFileName& name, const ptime& stored)
    {
        // The three lists are parallel: index j means the same sample in each of them, so an entry
        // has to be pushed to all three together.
        sampleList.push_back(name);
        sampleTimeStamps.push_back(stored);
        loadRequirements.push_back(SER::eLoadRequirementNone);
    }
    // Special files have a load type beside the name but neither a time stamp nor a load
    // requirement, so a search can only report them in the set.
    void AddSpecial(const BFileName& name, BFileName::eFNLoadTypes type)
    {
        specialList.push_back(name);
        specialLoadTypes.push_back(type);
    }
};

class MissingSamplesTest : public ::testing::Test {
protected:
    // The container time stamps are cached for the whole process, and the search asks that cache
    // before the disk. An entry left by an earlier test could therefore decide the outcome of this
    // one.
    void SetUp() override { BMonolith::Monolith::ResetTimestampCache(); }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the container state is dropped while
        // the temporary folder object still exists.
        BMonolith::Monolith::ResetTimestampCache();
        BMonolith::Monolith::UnInitialize();
    }

    // A plain file with the modification time kT + offset.
    BFileName File(const std::string& name, std::int64_t offset = 0, long nanoseconds = 0)
    {
        // The file is written before its time is set, because writing would move the modification
        // time to now. The four bytes are no real sound; these tests depend on the name and the
        // time.
        const std::filesystem::path file = dir.write(name, "RIFF");
        SetModificationTime(file, kT + offset, nanoseconds);
        return pathOf(file);
    }
    // Only builds the path and creates nothing. It can therefore also name a file that File made
    // earlier in the same folder.
    BFileName Missing(const std::string& name) { return pathOf(dir / name); }
    // A container holding Drums/kick.wav, modified at kT + offset.
    BFileName Container(const std::string& name, std::int64_t offset = 0)
    {
        using namespace monolith_image;
        const Image image = Build(Folder("", {Folder("Drums", {Sample("kick.wav", "KICKDATA")})}));
        const std::filesystem::path file = WriteImage(dir, name, image);
        // The time belongs to the container file as a whole; a sample inside it is judged by this
        // time.
        SetModificationTime(file, kT + offset);
        return pathOf(file);
    }
    // Joins a container and a path within it into one name. The type check makes sure that the
    // rows using it really take the container route and are not looked up as plain files.
    static BFileName Inside(const BFileName& container, const char* inner)
    {
        BFileName innerPath;
        innerPath.FromOSPathUnicode(inner, BFileName::kStylePosix);
        BFileName path;
        EXPECT_TRUE(path.MakeMonolithPath(container, innerPath));
        EXPECT_EQ(path.GetPathType(), BFileName::kPathInMonolith);
        return path;
    }
    // The tables pass the state as a bare number: 2 for a file found with another time, 3 for one
    // not found, 4 for one to skip.
    static BMissingSampleResolveInfo Record(const BFileName& name, std::uint32_t state, const BFileName& resolved,
                                            const ptime& time)
    {
        BMissingSampleResolveInfo record(name);
        record.state = state;
        record.resolvedFileName = resolved;
        record.timeStamp = time;
        return record;
    }

    TempDir dir;
};

// ---- the time-stamp rule ----

TEST(MissingSampleTimeStamps, PlainFilesAllowSevenSecondsContainersAlsoWholeHours)
{
    struct Row {
        std::int64_t micros; // stored minus current
        bool plain;
        bool container;
    };
    constexpr std::int64_t kS = 1000000;
    // The difference is cut to whole seconds. A plain file may be off by up to 7. A container may
    // also be off by whole hours below a day, with the remainder within 7: 3 h 5 s is 10805 s,
    // leaving 5 after division by 3600, and passes; 3 h 8 s leaves 8 and fails; 24 h leaves 0 but
    // is a full day and fails. Cut to 32 bits, a difference of 2^32 s would become 0 and wrongly
    // pass.
    const Row rows[] = {
        {0, true, true},
        {7 * kS, true, true},
        {-7 * kS, true, true},
        {7 * kS + 999999, true, true}, // 7.999 s truncates to 7
        {-(7 * kS + 999999), true, true},
        {8 * kS, false, false},
        {-8 * kS, false, false},
        {(3 * kHour + 5) * kS, false, true},
        {-(3 * kHour + 5) * kS, false, true}, // the remainder takes the sign of the difference
        {(3 * kHour + 8) * kS, false, false},
        {(3 * kHour - 5) * kS, false, false}, // 2:59:55 is 3595 s past the second hour
        {kHour * kS, false, true},
        {(23 * kHour + 7) * kS, false, true},
        {(23 * kHour + 8) * kS, false, false},
        {(24 * kHour) * kS, false, false},
        {-(24 * kHour + 3) * kS, false, false},
        // Beyond the 32-bit range of seconds: never equal, however the seconds would wrap.
        {(std::int64_t{1} << 32) * kS, false, false},
        {((std::int64_t{1} << 32) + 3 * kHour) * kS, false, false},
    };
    // About 10.19 billion seconds since 1970, so the current time itself no longer fits 32 bits of
    // seconds and the small differences are checked out there as well.
    const ptime current = Seconds(kT + (std::int64_t{1} << 33));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.micros);
        const ptime stored = current + boost::posix_time::microseconds(row.micros);
        EXPECT_EQ(BMissingSamples::TimeStampsEqual(stored, current, false), row.plain);
        EXPECT_EQ(BMissingSamples::TimeStampsEqual(stored, current, true), row.container);
    }
    // A special value matches nothing, not even itself. A sample whose stored time is unknown is
    // therefore reported as changed even though its file is present.
    const ptime specials[] = {kNotADate, ptime(boost::posix_time::pos_infin), ptime(boost::posix_time::neg_infin)};
    for (const ptime& special : specials) {
        for (const bool container : {false, true}) {
            EXPECT_FALSE(BMissingSamples::TimeStampsEqual(special, current, container));
            EXPECT_FALSE(BMissingSamples::TimeStampsEqual(current, special, container));
            EXPECT_FALSE(BMissingSamples::TimeStampsEqual(special, special, container));
        }
    }
}

// ---- the set ----

TEST(MissingSampleSet, OrderedAndUniqueByReferencedName)
{
    BMissingSamples set;
    EXPECT_TRUE(set.empty());
    BMissingSampleResolveInfo first(BFileName("b.wav", false));
    // The resolved name marks this record, so that it can be told from the duplicate added later,
    // which has none.
    first.resolvedFileName = BFileName("found.wav", false);
    EXPECT_TRUE(set.addMissing(first));
    EXPECT_TRUE(set.addMissing(BMissingSampleResolveInfo(BFileName("a.wav", false))));
    // A folder of the same name is another path.
    EXPECT_TRUE(set.addMissing(BMissingSampleResolveInfo(BFileName("b.wav", true))));
    // A second record under the same name is refused and false returned; nothing is merged into
    // the first one.
    EXPECT_FALSE(set.addMissing(BMissingSampleResolveInfo(BFileName("b.wav", false))));
    ASSERT_EQ(set.size(), 3u);
    // a.wav was added after b.wav yet comes first, so iteration follows the names and not the
    // order of adding.
    EXPECT_TRUE(set.begin()->second.referencedFileName.IsEqual(BFileName("a.wav", false)));
    const BMissingSampleResolveInfo* kept = set.getMissingInfo(BFileName("b.wav", false));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->resolvedFileName.IsEqual(BFileName("found.wav", false))) << "the first record stays";
    EXPECT_EQ(kept->state, BMissingSampleResolveInfo::kMissing);
    EXPECT_TRUE(kept->timeStamp.is_not_a_date_time());
    EXPECT_TRUE(kept->fileNames.empty());

    EXPECT_TRUE(set.hasUnresolved());
    // Unresolved is judged by the resolved name, not by the state: a.wav has none and becomes
    // kSkip, while b.wav has found.wav and is left alone although its state still reads kMissing.
    set.skipUnresolved();
    EXPECT_EQ(set.getMissingInfo(BFileName("a.wav", false))->state, BMissingSampleResolveInfo::kSkip);
    EXPECT_EQ(set.getMissingInfo(BFileName("b.wav", false))->state, BMissingSampleResolveInfo::kMissing);
    set.clear();
    EXPECT_EQ(set.getMissingInfo(BFileName("a.wav", false)), nullptr);
}

// ---- the search ----

TEST_F(MissingSamplesTest, SearchRecordsMissingAndChangedFilesAndMarksTheSamples)
{
    Context context;
    const BFileName present = File("present.oti");
    const BFileName gone = Missing("gone.oti");
    context.generalList = {present, BFileName(), gone, pathOf(dir / "no such folder/") /* a folder */};
    // Marks the last entry as a folder. It does not exist on disk, yet the search must not report
    // it.
    context.generalList.back().ConvertToFolder();

    struct SampleRow {
        const char* name;
        BFileName path;
        ptime stored;
        Requirement requirement; // after the search
        std::uint32_t state;     // of its record; 0 for none
        ptime recorded;          // the record's time stamp
    };
    const BFileName container = Container("lib.otx");
    // Kept in a variable because its cached time is looked up again after the search.
    const BFileName elsewhere = Container("moved.otx", 3 * kHour + 5);
    // The plain and the container row with 3 h 5 s differ only in the kind of file: the first is
    // recorded as changed, the second passes as unchanged. A changed file keeps the requirement
    // None until the write-back and records the time now on disk. A file or container that is gone
    // gives Three, whereas a container that exists but lacks the sample gives state 3 with the
    // requirement still None.
    const SampleRow rows[] = {
        {"same time", File("same.wav"), Seconds(kT), SER::eLoadRequirementOne, 0, kNotADate},
        {"7.9 s later on disk", File("later.wav", 7, 900000000), Seconds(kT), SER::eLoadRequirementOne, 0, kNotADate},
        {"8 s earlier on disk", File("earlier.wav", -8), Seconds(kT), SER::eLoadRequirementNone, 2, Seconds(kT - 8)},
        {"3 h 5 s later on disk", File("shifted.wav", 3 * kHour + 5), Seconds(kT), SER::eLoadRequirementNone, 2,
         Seconds(kT + 3 * kHour + 5)},
        {"stored time unknown", File("unknown.wav"), kNotADate, SER::eLoadRequirementNone, 2, Seconds(kT)},
        {"missing file", Missing("lost.wav"), Seconds(kT), SER::eLoadRequirementThree, 3, kNotADate},
        {"empty name", BFileName(), Seconds(kT), SER::eLoadRequirementNone, 0, kNotADate},
        {"in a container, same time", Inside(container, "Drums/kick.wav"), Seconds(kT), SER::eLoadRequirementOne, 0,
         kNotADate},
        {"container 3 h 5 s later", Inside(elsewhere, "Drums/kick.wav"), Seconds(kT), SER::eLoadRequirementOne, 0,
         kNotADate},
        {"container 9 s earlier", Inside(Container("older.otx", -9), "Drums/kick.wav"), Seconds(kT),
         SER::eLoadRequirementNone, 2, Seconds(kT - 9)},
        {"not in a changed container", Inside(Container("other.otx", 60), "Drums/snare.wav"), Seconds(kT),
         SER::eLoadRequirementNone, 3, kNotADate},
        {"container missing", Inside(Missing("gone.otx"), "Drums/kick.wav"), Seconds(kT), SER::eLoadRequirementThree, 3,
         kNotADate},
    };
    // Added in table order, so index j of the context's lists belongs to rows[j] in the checks.
    for (const SampleRow& row : rows)
        context.AddSample(row.path, row.stored);
    context.AddSpecial(Missing("wallpaper.png"), BFileName::eFNLoadNormal);
    context.AddSpecial(Missing("resource.png"), BFileName::eFNLoadResource); // not looked for
    context.AddSpecial(File("present.png"), BFileName::eFNLoadNormal);

    BMissingSamples set;
    context.findMissingSamples(set);
    // The context keeps a pointer to the caller's set rather than a copy, so the set has to live
    // as long as the context may use it.
    EXPECT_EQ(context.missingSamples, &set);

    std::size_t records = 0;
    for (std::size_t j = 0; j < std::size(rows); ++j) {
        const SampleRow& row = rows[j];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(context.loadRequirements[j], row.requirement);
        EXPECT_TRUE(context.sampleList[j].IsEqual(row.path)) << "the search renames nothing";
        // An empty name is never recorded, so there is nothing to look up for it.
        const BMissingSampleResolveInfo* record = row.path.IsEmpty() ? nullptr : set.getMissingInfo(row.path);
        if (row.state == 0) {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ++records;
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->state, row.state);
        EXPECT_EQ(record->timeStamp, row.recorded);
        // A changed file counts as found at its own path, so its resolved name is the referenced
        // one. For a missing file the resolved name stays empty until something fills it in.
        EXPECT_TRUE(record->resolvedFileName.IsEqual(row.state == 2 ? row.path : BFileName()));
    }
    EXPECT_NE(set.getMissingInfo(gone), nullptr);
    EXPECT_NE(set.getMissingInfo(Missing("wallpaper.png")), nullptr);
    // The two extra records are gone.oti from the general list and wallpaper.png from the special
    // list. Seven sample rows have a record, so the set holds 9.
    EXPECT_EQ(set.size(), records + 2) << "nothing for present files, folders or resource files";

    // The containers' time stamps went into the process-wide cache.
    ptime cached;
    ASSERT_TRUE(BMonolith::Monolith::GetTimestampCached(elsewhere, cached));
    EXPECT_EQ(cached, Seconds(kT + 3 * kHour + 5));
    // A container that could not be found leaves no entry in the cache.
    EXPECT_FALSE(BMonolith::Monolith::GetTimestampCached(Missing("gone.otx"), cached));
}

TEST_F(MissingSamplesTest, ContainerTimeStampsComeFromTheCacheFirst)
{
    // On disk the container is 100 s late, which the time rule refuses. The cache says kT, so the
    // sample can only pass as unchanged if the cached time is the one used.
    const BFileName container = Container("lib.otx", 100);
    BMonolith::Monolith::PutToTimestampCache(container, Seconds(kT));
    Context context;
    context.AddSample(Inside(container, "Drums/kick.wav"), Seconds(kT));
    BMissingSamples set;
    context.findMissingSamples(set);
    EXPECT_EQ(context.loadRequirements[0], SER::eLoadRequirementOne);
    EXPECT_TRUE(set.empty());
}

TEST_F(MissingSamplesTest, SearchKeepsRecordsAlreadyInTheSet)
{
    const BFileName lost = Missing("lost.wav");
    const BFileName found = File("found.wav");
    BMissingSamples set;
    // Put in before the search as an earlier resolution. The search meets the same name and must
    // leave the resolved path in place.
    set.addMissing(Record(lost, BMissingSampleResolveInfo::kFound, found, Seconds(kT)));
    Context context;
    context.AddSample(lost, Seconds(kT));
    context.findMissingSamples(set);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.getMissingInfo(lost)->resolvedFileName.IsEqual(found));
    // The requirement describes what the search saw on disk, so it is Three even though the set
    // already knows a replacement.
    EXPECT_EQ(context.loadRequirements[0], SER::eLoadRequirementThree);

    // The write-back swaps in the replacement. Its time equals the stored one, so the requirement
    // drops from Three to One.
    context.resolveMissingSamples(set);
    EXPECT_TRUE(context.sampleList[0].IsEqual(found));
    EXPECT_EQ(context.loadRequirements[0], SER::eLoadRequirementOne);
}

// ---- the write-back ----

TEST_F(MissingSamplesTest, ResolutionsGoIntoTheListsAndRequirements)
{
    const BFileName container = Container("lib.otx");
    struct Row {
        const char* name;
        BFileName referenced;
        ptime stored;
        std::function<void(BMissingSamples&, const BFileName&)> record; // none: no record
        BFileName name_after;
        Requirement requirement;
        ptime stored_after;
    };
    const BFileName same = File("same.wav");
    const BFileName later = File("later.wav", 20);
    const BFileName kept = Missing("kept.wav");
    const BFileName changed = File("changed.wav", 30);
    const BFileName inContainer = Inside(container, "Drums/kick.wav");
    // Captures by copy, because the returned function is called later, when the arguments of add
    // are long gone.
    const auto add = [](std::uint32_t state, BFileName resolved, ptime time) {
        return [=](BMissingSamples& set, const BFileName& name) { set.addMissing(Record(name, state, resolved, time)); };
    };
    // A found file is compared with the time known for the sample: same.wav at kT matches and
    // gives One, later.wav is 20 s off, which gives Two and moves the stored time to kT + 20. With
    // no file found, the name empties and the stored time becomes unknown. The container row is 3
    // h 5 s off, passes by the whole-hour rule and keeps its old stored time. A skipped record is
    // not applied even though it carries a resolved name.
    const Row rows[] = {
        {"found elsewhere, same time", Missing("a.wav"), Seconds(kT), add(3, same, kNotADate), same,
         SER::eLoadRequirementOne, Seconds(kT)},
        {"found elsewhere, other time", Missing("b.wav"), Seconds(kT), add(3, later, Seconds(kT)), later,
         SER::eLoadRequirementTwo, Seconds(kT + 20)},
        {"nobody found it", Missing("c.wav"), Seconds(kT), add(3, BFileName(), kNotADate), BFileName(),
         SER::eLoadRequirementTwo, kNotADate},
        {"found changed", changed, Seconds(kT), add(2, changed, Seconds(kT + 30)), changed, SER::eLoadRequirementTwo,
         Seconds(kT + 30)},
        {"found unchanged, time given", Missing("d.wav"), Seconds(kT - 50), add(1, same, Seconds(kT)), same,
         SER::eLoadRequirementOne, Seconds(kT)},
        {"found, time unknown", Missing("e.wav"), Seconds(kT), add(1, later, kNotADate), later, SER::eLoadRequirementTwo,
         Seconds(kT + 20)},
        {"into a container 3 h 5 s off", Missing("f.wav"), Seconds(kT - 3 * kHour - 5), add(3, inContainer, kNotADate),
         inContainer, SER::eLoadRequirementOne, Seconds(kT - 3 * kHour - 5)},
        {"skipped", kept, Seconds(kT), add(4, same, Seconds(kT)), kept, SER::eLoadRequirementThree, Seconds(kT)},
        {"no record", Missing("g.wav"), Seconds(kT), nullptr, Missing("g.wav"), SER::eLoadRequirementThree,
         Seconds(kT)},
    };
    Context context;
    BMissingSamples set;
    for (const Row& row : rows) {
        context.AddSample(row.referenced, row.stored);
        // Starting every row at Three separates the two outcomes: a row that still shows Three was
        // left alone, and One or Two was set by the write-back.
        context.loadRequirements.back() = SER::eLoadRequirementThree; // as the search left them
        // The row without a record has an empty function, which tests as false and must not be
        // called.
        if (row.record)
            row.record(set, row.referenced);
    }
    const BFileName wallpaper = Missing("wallpaper.png");
    const BFileName resource = Missing("Resources.otr");
    const BFileName library = Missing("library.otx");
    set.addMissing(Record(wallpaper, 3, same, kNotADate));
    set.addMissing(Record(resource, 3, BFileName(), kNotADate));
    // State 4 together with a usable resolved name: the skip has to win, so the reference stays as
    // it is.
    set.addMissing(Record(library, 4, same, kNotADate));
    context.generalList = {resource, library, Missing("unrecorded.otr")};
    context.AddSpecial(wallpaper, BFileName::eFNLoadNormal);

    context.resolveMissingSamples(set);
    for (std::size_t j = 0; j < std::size(rows); ++j) {
        SCOPED_TRACE(rows[j].name);
        EXPECT_TRUE(context.sampleList[j].IsEqual(rows[j].name_after));
        EXPECT_EQ(context.loadRequirements[j], rows[j].requirement);
        EXPECT_EQ(context.sampleTimeStamps[j], rows[j].stored_after);
    }
    EXPECT_TRUE(context.generalList[0].IsEmpty()) << "an unresolved reference empties";
    EXPECT_TRUE(context.generalList[1].IsEqual(library)) << "a skipped one stays";
    EXPECT_TRUE(context.generalList[2].IsEqual(Missing("unrecorded.otr")));
    EXPECT_TRUE(context.specialList[0].IsEqual(same));
    // Only the name of a special file is replaced; the load type at the same index stays with it.
    EXPECT_EQ(context.specialLoadTypes[0], BFileName::eFNLoadNormal);
}

TEST_F(MissingSamplesTest, ReferencedPathsListTheGeneralThenTheSampleList)
{
    Context context;
    context.generalList = {Missing("a.otr"), BFileName()};
    context.AddSample(Missing("b.wav"), kNotADate);
    context.AddSample(BFileName(), kNotADate);
    context.AddSpecial(Missing("c.png"), BFileName::eFNLoadNormal);
    // Empty names are kept, so positions can be mapped back to the lists: the first
    // generalList.size() entries are the general ones and the samples follow. Special files are
    // left out.
    const std::vector<BFileName> paths = context.getReferencedPaths();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_TRUE(paths[0].IsEqual(Missing("a.otr")));
    EXPECT_TRUE(paths[1].IsEmpty());
    EXPECT_TRUE(paths[2].IsEqual(Missing("b.wav")));
    EXPECT_TRUE(paths[3].IsEmpty());
}

// ---- the interactive check ----

// Answers as a dialog would, after resolving what `resolve` says; records what it was shown.
struct AnsweringDialogs : BEngineDialogs {
    int CheckMissingSamples(const BFileName& folder, BMissingSamples& set) override
    {
        ++asked;
        shownFolder = folder;
        // Taken before resolve runs, since resolve may change the set.
        shown = set.size();
        if (resolve)
            resolve(set);
        return answer;
    }
    // Runs the job at once on the calling thread and hands its result back, as the engine expects
    // from a real dialog.
    int QGLProgress(ProgressJob job, void* data, const char* title) override
    {
        ++progressDialogs;
        progressTitle = title != nullptr ? title : "";
        QGLProgressDialogFrontend frontend;
        const int result = job(&frontend, data);
        // Read after the job, which is what sets the type, and before the local frontend goes out
        // of scope.
        progressType = frontend.GetProgressType();
        return result;
    }
    bool IsProgressPending() const override { return progressPending; }

    // The answer returned to the engine: 0 for no user interface, 1 to go on, 2 to cancel, 3 to go
    // on without the files still unresolved.
    int answer = 0;
    std::function<void(BMissingSamples&)> resolve;
    bool progressPending = false;
    int asked = 0;
    BFileName shownFolder;
    std::size_t shown = 0;
    int progressDialogs = 0;
    std::string progressTitle;
    // Stays at -1 as long as no progress job has run.
    int progressType = -1;
};

class MissingSamplesCheckTest : public MissingSamplesTest {
protected:
    static void SetUpTestSuite()
    {
        // The engine uses the process-wide pool, so one of 64 MiB is made only if there is none
        // yet. It is left in place afterwards, because other suites in the same process may be
        // using it.
        if (BPoolMem::globalPoolMem == nullptr) {
            auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
            pool->AddNewArena(64u << 20);
            BPoolMem::globalPoolMem = pool;
        }
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so dialogs goes before engine. Clearing the
        // pointer first keeps the engine from holding a destroyed object while it is torn down.
        engine.engineDialogs = nullptr;
        MissingSamplesTest::TearDown();
    }
    // A context with one missing sample (lost.wav) and one unchanged (same.wav), searched from
    // the temporary folder.
    void Fill(Context& context)
    {
        // The folder that the dialog is expected to be shown as the starting point.
        context.referencePath = pathOf(dir.path());
        context.AddSample(Missing("lost.wav"), Seconds(kT));
        context.AddSample(File("same.wav"), Seconds(kT));
    }

    BEngine engine;
    AnsweringDialogs dialogs;
};

TEST_F(MissingSamplesCheckTest, EachAnswerOfTheDialog)
{
    struct Row {
        const char* name;
        int answer;
        bool resolveLost; // the dialog finds lost.wav as found.wav
        bool result;
        const char* lostAfter; // file name in the table after the check; "" empty
        Requirement requirement;
    };
    // Going on applies the set as it stands, so an unresolved lost.wav empties its name and ends
    // at Two. Answer 3 first marks the unresolved records as skipped, which keeps the name and the
    // Three. Cancel returns false and writes nothing back, even though the dialog had already
    // resolved the file.
    const Row rows[] = {
        {"no user interface", 0, false, true, "", SER::eLoadRequirementTwo},
        {"go on, unresolved", 1, false, true, "", SER::eLoadRequirementTwo},
        {"go on, resolved", 1, true, true, "found.wav", SER::eLoadRequirementOne},
        {"go on without the rest", 3, false, true, "lost.wav", SER::eLoadRequirementThree},
        {"cancel", 2, true, false, "lost.wav", SER::eLoadRequirementThree},
    };
    const BFileName found = File("found.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine.engineDialogs = &dialogs;
        // Assigning a fresh object clears the counters and the resolve function of the previous
        // row; the address stays the same, so the engine's pointer remains valid.
        dialogs = AnsweringDialogs();
        dialogs.answer = row.answer;
        if (row.resolveLost)
            dialogs.resolve = [&](BMissingSamples& set) {
                BMissingSampleResolveInfo* record = set.getMissingInfo(Missing("lost.wav"));
                ASSERT_NE(record, nullptr);
                record->resolvedFileName = found;
                record->state = BMissingSampleResolveInfo::kFound;
            };
        // The set of an earlier load is cleared first.
        engine.GetMissingSamples().addMissing(BMissingSampleResolveInfo(Missing("earlier.wav")));
        Context context;
        Fill(context);
        EXPECT_EQ(engine.checkMissingSamples(context), row.result);
        EXPECT_EQ(dialogs.asked, 1);
        // Only lost.wav is shown: same.wav is unchanged, and the record of the earlier load must
        // be gone before the dialog opens.
        EXPECT_EQ(dialogs.shown, 1u);
        EXPECT_TRUE(dialogs.shownFolder.IsEqual(pathOf(dir.path())));
        EXPECT_EQ(engine.GetMissingSamples().getMissingInfo(Missing("earlier.wav")), nullptr);
        // For found.wav this only builds the expected path; the file itself exists.
        const BFileName expected = *row.lostAfter == '\0' ? BFileName() : Missing(row.lostAfter);
        EXPECT_TRUE(context.sampleList[0].IsEqual(expected));
        EXPECT_EQ(context.loadRequirements[0], row.requirement);
        // The sample that was never missing is unaffected by the answer, cancel included.
        EXPECT_EQ(context.loadRequirements[1], SER::eLoadRequirementOne);
        if (row.answer == 3) {
            EXPECT_EQ(engine.GetMissingSamples().getMissingInfo(Missing("lost.wav"))->state,
                      BMissingSampleResolveInfo::kSkip);
        }
    }
}

TEST_F(MissingSamplesCheckTest, NothingMissingAsksNothing)
{
    engine.engineDialogs = &dialogs;
    // Cancel is set as the answer, so a dialog that was opened after all would also turn the
    // result to false.
    dialogs.answer = 2;
    Context context;
    context.AddSample(File("same.wav"), Seconds(kT));
    context.AddSample(File("changed.wav", 60), Seconds(kT)); // changed, yet found: no dialog
    EXPECT_TRUE(engine.checkMissingSamples(context));
    EXPECT_EQ(dialogs.asked, 0);
    // The changed file has a record, but a record alone does not open the dialog; only one without
    // a resolved name does. The write-back still runs and takes over the new time, kT + 60.
    EXPECT_EQ(engine.GetMissingSamples().size(), 1u);
    EXPECT_EQ(context.loadRequirements[1], SER::eLoadRequirementTwo);
    EXPECT_EQ(context.sampleTimeStamps[1], Seconds(kT + 60));

    Context untouched;
    untouched.AddSample(File("same.wav"), Seconds(kT));
    EXPECT_TRUE(engine.checkMissingSamples(untouched));
    // The set belongs to the engine and still held changed.wav from the check before, so it has to
    // be emptied even when the new context has nothing to report.
    EXPECT_TRUE(engine.GetMissingSamples().empty());
    EXPECT_EQ(dialogs.progressDialogs, 0);
}

TEST_F(MissingSamplesCheckTest, LibraryCacheFilesAreBuiltForTheContainersMet)
{
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "a progress dialog is showing" : "no progress dialog yet");
        // The second round must not find the time stamps or the open containers of the first, or
        // there would be nothing left to build.
        BMonolith::Monolith::ResetTimestampCache();
        BMonolith::Monolith::UnInitialize();
        engine.engineDialogs = &dialogs;
        dialogs = AnsweringDialogs();
        dialogs.progressPending = pending;
        // Each round has its own container name, so a cache file left by the first round cannot
        // satisfy the second. The cache file stands beside the container, with the same stem and
        // the extension otc.
        const BFileName container = Container(pending ? "b.otx" : "a.otx");
        const std::filesystem::path cacheFile = dir / (pending ? "b.otc" : "a.otc");
        Context context;
        context.AddSample(Inside(container, "Drums/kick.wav"), Seconds(kT));
        ASSERT_FALSE(std::filesystem::exists(cacheFile));
        EXPECT_TRUE(engine.checkMissingSamples(context));
        EXPECT_TRUE(std::filesystem::exists(cacheFile));
        EXPECT_FALSE(BMonolith::Monolith::NeedOTCBuildForTSCacheEntries());
        // The cache file is built either way. If a progress dialog is already showing, the work
        // runs without opening a second one.
        EXPECT_EQ(dialogs.progressDialogs, pending ? 0 : 1);
        if (!pending) {
            EXPECT_EQ(dialogs.progressTitle, "Progress");
            EXPECT_EQ(dialogs.progressType, 20);
        }
    }
}

} // namespace
