/*
 * Turns a library's source folder into a packed copy in a destination folder. The settings come
 * from JSON text, an IPC request or the setters, and createLibrary then runs the stages in a fixed
 * order: collect the instruments and the samples they refer to, check them, pack resources, write
 * the samples into monoliths, then load and save the instruments through the engine. The stages
 * hand over through members: the collected lists decide what is packed, and the remap filled
 * beside the monoliths leads the engine to the packed samples. The outcome is kept and passed to
 * the IPC server if one is running.
 */
#include "Engine/StoredForms/BLibraryPacker.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFolder.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/BResourceContainer.h"
#include "Core/Monolith/BMonolith.h"
#include "Core/Monolith/BMonolithWriter.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Serialization/BinPatchData.h"
#include "Engine/Serialization/ReadContext.h"
#include "OVSound/SoundInfo2.h"

#include <cereal/archives/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace packaging {

namespace {

using ov::moldari::packaging::PackagingState;
using ov::moldari::packaging::PackagingStates;

constexpr const char* kInitFailed = "checkCorrectness_init() failed.";
constexpr const char* kPrePackFailed = "checkCorrectness_prePack() failed.";
constexpr const char* kSucceeded = "Packaging successful";
// readReferencedPaths looks for a file name table in files of this header version and reports no
// references for others.
constexpr int kContainerHeaderVersion = 4;

std::string posixText(const BFileName& name)
{
    std::string text;
    name.ToString(text, BFileName::kStylePosix, false);
    return text;
}

// Paths in the order of their text: the order samples are packed in and monoliths split by.
struct TextOrder {
    bool operator()(const BFileName& a, const BFileName& b) const { return posixText(a) < posixText(b); }
};

std::string upperExtension(const BFileName& file)
{
    std::string ext = file.GetExtensionUnicode(false);
    // std::toupper is undefined for negative values other than EOF. Taking each byte as unsigned
    // char keeps the non-ASCII bytes of a name in range.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

BFileName child(const BFileName& folder, const char* name, bool isFolder)
{
    BFileName path(folder);
    path.Concat(BFileName(name, isFolder));
    return path;
}

// Creates the folder and every missing parent.
void createFolders(const BFileName& folder)
{
    if (folder.IsEmpty() || BFile::PathExists(folder))
        return;
    // The recursion stops at the first folder that exists or at a single segment, which has no
    // parent to crop. With only /a present, /a/b/c first creates /a/b and then /a/b/c, because
    // each call makes its parent before itself.
    if (folder.NumSegments() > 1) {
        BFileName parent(folder);
        parent.CropLastFolders(1);
        createFolders(parent);
    }
    BFolder::Create(folder, false);
}

} // namespace

BLibraryPacker::BLibraryPacker(BEngine* engine) : m_engine(engine) {}

BLibraryPacker::~BLibraryPacker() = default;

// The folder when it exists; a path written without its closing separator (as the creation tool
// and settings files give them) names the folder too.
static BFileName existingFolder(const BFileName& folder)
{
    if (folder.IsEmpty() || !BFile::PathExists(folder))
        return BFileName();
    BFileName result(folder);
    // With an error code, is_directory answers false on a failed lookup instead of throwing, and
    // the path is then returned unconverted.
    std::error_code error;
    if (result.IsFile() && std::filesystem::is_directory(result.getOSPath(), error))
        result.ConvertToFolder();
    return result;
}

void BLibraryPacker::setDestFolder(const BFileName& folder)
{
    // A folder that does not exist is stored as an empty name. Nothing is reported at this point;
    // createLibrary refuses the empty name when it starts.
    m_destFolder = existingFolder(folder);
}

void BLibraryPacker::setSrcFolder(const BFileName& folder)
{
    m_srcFolder = existingFolder(folder);
}

std::string BLibraryPacker::settingsText() const
{
    std::ostringstream out;
    {
        // The archive writes the closing brace of the JSON in its destructor, so this inner scope
        // has to end before the text is taken from the stream.
        cereal::JSONOutputArchive archive(out);
        archive(cereal::make_nvp(kSettingsObject, *this));
    }
    return out.str();
}

bool BLibraryPacker::saveSettings(const BFileName& file) const
{
    std::ofstream out(file.getOSPath(), std::ios::binary | std::ios::trunc);
    out << settingsText();
    return static_cast<bool>(out);
}

// The text the JSON reader is given, or nothing where the text cannot be settings. Settings are
// one object of a few plain values; the reader descends recursively, so a text nested deeper than
// settings ever are is refused before it is parsed. Its full-precision path takes a number whose
// digits are all zeros but that has an exponent ("0e128") to a normalisation of a zero
// significand: undefined, and a non-zero value in practice. Such a number is zero whatever its
// exponent, so the exponent is dropped.
static std::optional<std::string> parsableSettings(const std::string& text)
{
    constexpr int kMaxDepth = 16;
    // Leading white space is allowed, but the first other character must open an object. Empty
    // text, a bare number or an array is refused here.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '{')
        return std::nullopt;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    out.reserve(text.size());
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Text inside quotes is copied untouched, so a brace or digit in a path counts neither as
        // nesting nor as a number. A backslash takes the next character with it, which keeps an
        // escaped quote from ending the string early.
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                inString = false;
            ++i;
            continue;
        }
        if (c == '-' || isDigit(c)) {
            const std::size_t start = i;
            bool allZero = true;
            if (c == '-')
                ++i;
            for (; i < text.size() && (isDigit(text[i]) || text[i] == '.'); ++i)
                allZero = allZero && (text[i] == '0' || text[i] == '.');
            // The exponent is scanned separately from here, so that it can be left out of the copy
            // when the digits before it are all zero.
            const std::size_t significandEnd = i;
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                ++i;
                if (i < text.size() && (text[i] == '+' || text[i] == '-'))
                    ++i;
                while (i < text.size() && isDigit(text[i]))
                    ++i;
            }
            // "0e128" becomes "0" and "-0.0E+5" becomes "-0.0", while "10e2" is copied whole
            // because its 1 clears allZero. The loop index is already past the number, hence the
            // continue.
            out.append(text, start, (allZero ? significandEnd : i) - start);
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Objects and arrays share one count. Sixteen open levels pass and the seventeenth
            // refuses the whole text.
            if (++depth > kMaxDepth)
                return std::nullopt;
        } else if (c == '}' || c == ']') {
            --depth;
        }
        out += c;
        ++i;
    }
    return out;
}

bool BLibraryPacker::loadSettingsText(const std::string& original)
{
    const std::optional<std::string> text = parsableSettings(original);
    if (!text)
        return false;
    // Read aside: a damaged or incomplete file changes none of the four values.
    BLibraryPacker read(m_engine);
    // cereal throws on malformed JSON and on a named value it cannot find. Catching here, before
    // the setters below run, is what leaves this packer unchanged on failure.
    try {
        std::istringstream in(*text);
        cereal::JSONInputArchive archive(in);
        archive(cereal::make_nvp(kSettingsObject, read));
    } catch (const std::exception&) {
        return false;
    }
    // The values go through the setters and not straight into the members, so the folders are
    // checked against this machine. Settings that name a vanished folder still load and return
    // true, with that folder empty.
    setLibraryName(read.m_libraryName);
    setMonolithName(read.m_monolithName);
    setSrcFolder(read.m_srcFolder);
    setDestFolder(read.m_destFolder);
    postRead();
    return true;
}

bool BLibraryPacker::loadSettings(const BFileName& file)
{
    std::ifstream in(file.getOSPath(), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    return loadSettingsText(text.str());
}

// Runs the whole packaging before it returns; the result reaches the caller through the reported
// state, as there is no return value. An empty path in the description stays an empty name, which
// makes createLibrary report a failure.
void BLibraryPacker::createLibraryFromIPCCall(const ov::moldari::packaging::PackageDescription& description)
{
    auto fromOS = [](const std::string& text) {
        BFileName path;
        if (!text.empty())
            path.FromOSPathUnicode(text.c_str(), BFileName::kStylePosix);
        return path;
    };
    setLibraryName(description.libraryName);
    setMonolithName(description.monolithName);
    setSrcFolder(fromOS(description.sourcePath));
    setDestFolder(fromOS(description.destinationPath));
    createLibrary();
}

void BLibraryPacker::setPackagingStateOnIPCServer(const PackagingState& state)
{
    // Packaging also works without a server: with no engine, no developer services or no running
    // server the state is dropped here, and m_lastState still holds it.
    if (m_engine == nullptr || m_engine->developerServices() == nullptr)
        return;
    bool running = false;
    ov::moldari::packaging::PackagingServer* server = m_engine->developerServices()->moldariPackagingServer(running);
    if (server != nullptr && running)
        server->setPackagingState(state);
}

void BLibraryPacker::report(PackagingStates state, const std::string& message)
{
    m_lastState = {state, message};
    setPackagingStateOnIPCServer(m_lastState);
}

// Returns the files below the folder whose extension is in the list, which must be in capitals. A
// folder that cannot be searched gives an empty result, so a library without a snapshots folder is
// no error. Names that begin with a dot are skipped, and for a folder that leaves out everything
// below it.
std::vector<BFileName> BLibraryPacker::collectFilesRecursive(const BFileName& folder,
                                                             const std::vector<std::string>& extensions)
{
    std::vector<BFileName> found;
    BFolder search;
    if (search.StartSearching(folder, false, false, false, false, true) != BFolder::kSearchOk)
        return found;
    std::vector<BFileName> folders;
    while (search.SearchItem() == BFolder::kSearchOk) {
        const BFileName& item = search.GetItemFullPath();
        const std::string name = search.GetItemNameUnicode();
        if (item.IsEmpty() || name.empty() || name.front() == '.')
            continue;
        if (search.ItemIsFolder()) {
            // Links are not followed: they could lead out of the library or back into it.
            if (item.GetPathType() == BFileName::kPathOrdinary && !search.GetItemInformation().isLink) {
                std::vector<BFileName> inner = collectFilesRecursive(item, extensions);
                found.insert(found.end(), inner.begin(), inner.end());
            }
            continue;
        }
        const std::string ext = upperExtension(item);
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            found.push_back(item);
    }
    search.StopSearching();
    return found;
}

// An empty list and no value mean different things: the list is empty when the header version is
// not 4 or the table names nothing, while no value means the file could not be read.
// collectAllFileNames stops on the latter; collectSnapshots treats both as no references.
std::optional<std::vector<BFileName>> BLibraryPacker::readReferencedPaths(const BFileName& file) const
{
    if (BCheckPatchHeader::GetHeaderVersion(file) != kContainerHeaderVersion)
        return std::vector<BFileName>();
    OV::SOUND::SoundInfo2 soundInfo;
    SER::T43BinPatchData data(m_engine, file, &soundInfo);
    if (!data.isValid() || data.getBinaryStream() == nullptr)
        return std::nullopt;
    try {
        const BPatchHeaderV42& header = data.getHeader();
        std::uint32_t libraryId1 = 0;
        std::uint32_t libraryId2 = 0;
        header.LibraryIds(libraryId1, libraryId2);
        SER::ReadContext context(m_engine, file.GetPathOnly(), libraryId1, libraryId2, header.GetWriterVersion());
        // The table holds the references, so the paths are known without loading the instrument
        // into the engine. A table that fails to parse throws and becomes no value below.
        context.findAndLoadFNTable(*data.getBinaryStream());
        return context.getReferencedPaths();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool BLibraryPacker::collectAllFileNames(std::string& failure)
{
    if (m_libraryFile.IsEmpty()) {
        BFolder search;
        m_libraryFile = search.findfirstInFolder(m_srcFolder, "OTLB", true);
    }
    m_sourceInstruments = collectFilesRecursive(child(m_srcFolder, m_subFolder_Instruments, true), {"OTI"});
    m_sourceSamples = collectFilesRecursive(child(m_srcFolder, m_subFolder_Samples, true), {"OCW", "WAV", "AIF"});
    m_referencedFiles.clear();
    // A sample used by several instruments is kept once, since two paths with equal text count as
    // the same element. The fixed order also makes the split into monoliths repeatable for the
    // same set of samples.
    std::set<BFileName, TextOrder> samples;
    for (const BFileName& instrument : m_sourceInstruments) {
        std::optional<std::vector<BFileName>> references = readReferencedPaths(instrument);
        // Packing it without its samples would give an instrument that plays nothing.
        if (!references) {
            failure = "could not read the file references of " + posixText(instrument);
            return false;
        }
        for (const BFileName& reference : *references)
            if (!reference.IsEmpty() && BFile::FileIsSample(reference, false, 0, false))
                samples.insert(reference);
        // The list is moved from only after the loop above has read it.
        m_referencedFiles[instrument] = std::move(*references);
    }
    m_samplesToPack.assign(samples.begin(), samples.end());
    return true;
}

// Finds source samples that share a base name, whatever their folder or extension: A/kick.wav and
// B/kick.aif are both returned. Samples lie side by side in one folder of a monolith under their
// file name alone, so two equal names there could not be told apart.
std::vector<BFileName> BLibraryPacker::getMultipleFileNames() const
{
    std::map<std::string, std::vector<BFileName>> byBase;
    for (const BFileName& sample : m_sourceSamples)
        byBase[sample.GetFileNameWithoutPathAndExtensionAsString()].push_back(sample);
    std::vector<BFileName> multiple;
    for (const auto& [base, files] : byBase)
        if (files.size() > 1)
            multiple.insert(multiple.end(), files.begin(), files.end());
    return multiple;
}

std::vector<BFileName> BLibraryPacker::getMissingSamples() const
{
    // Sample references are looked up without regard to case, so they are compared so here.
    std::vector<BFileName> missing;
    for (const BFileName& sample : m_samplesToPack) {
        const bool known = std::any_of(m_sourceSamples.begin(), m_sourceSamples.end(),
                                       [&](const BFileName& source) { return source.IsEqual(sample, true); });
        if (!known)
            missing.push_back(sample);
    }
    return missing;
}

// Relies on the lists that collectAllFileNames fills, so it has to run after it. A shared base
// name blocks packing even if no instrument uses those samples, because all files of the samples
// folder are compared.
bool BLibraryPacker::checkCorrectness_prePack() const
{
    return getMultipleFileNames().empty() && getMissingSamples().empty();
}

void BLibraryPacker::createResourceContainer()
{
    BFileName file = child(child(m_destFolder, m_subFolder_Samples, true), (m_monolithName + "_RC").c_str(), false);
    file.AppendExtension("OTR", 255);
    // Kept for createPackedPatches, which enters this path in each program before saving it. The
    // container therefore has to be set up before the instruments are packed.
    m_resourceContainerFile = file;
    const BFileName resources = child(m_srcFolder, m_subFolder_Resources, true);
    if (BFile::PathExists(resources))
        BResourceContainer::packResourceContainerFile(file, resources, true);
}

// Fills batches greedily in the given order and returns indices into sizes. With a limit of 100,
// the sizes 40, 50, 30 give {0, 1} and {2}: the third would bring the total to 120, so it opens a
// new batch and the total restarts at 30. A total equal to the limit still fits.
std::vector<std::vector<std::size_t>> BLibraryPacker::splitBySize(const std::vector<std::int64_t>& sizes,
                                                                   double limitBytes)
{
    // Starting with one batch means an empty input gives one empty batch, not none.
    std::vector<std::vector<std::size_t>> batches(1);
    double total = 0.0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        total += static_cast<double>(sizes[i]);
        if (total > limitBytes) {
            batches.emplace_back();
            total = static_cast<double>(sizes[i]);
        }
        batches.back().push_back(i);
    }
    return batches;
}

// The index alone sets the monoliths of one run apart: with the base name Strings, the first two
// are Strings_0.otx and Strings_1.otx. The library name stands in when no monolith name is set.
BFileName BLibraryPacker::createUniqueMonolithName(int index) const
{
    const std::string base = m_monolithName.empty() ? m_libraryName : m_monolithName;
    BFileName file =
        child(child(m_destFolder, m_subFolder_Samples, true), (base + "_" + std::to_string(index)).c_str(), false);
    file.AppendExtension("otx", 255);
    return file;
}

bool BLibraryPacker::packSampleMonolith(const std::vector<BFileName>& samples, const BFileName& file)
{
    BMonolith::MonolithWriter writer;
    writer.libraryId = 0;
    writer.folderFlags = 1;
    // Monoliths are the bulk of a library: a new one is left to the system's writeback, a
    // monolith of an earlier run is still replaced only once the new one is on the disk.
    writer.flushOnlyWhenReplacing = true;
    // The items go into a folder named m_subFolder_Samples under their plain file names.
    // addToRemapMap builds its inner paths from the same two parts, so a change to this layout has
    // to be made there as well.
    auto* folder = new BMonolith::HItemFolder();
    folder->name = m_subFolder_Samples;
    writer.root.subFolders.Append(folder);
    for (const BFileName& sample : samples) {
        if (!BFile::FileIsSample(sample, false, 0, false))
            continue;
        auto* item = new BMonolith::HItem();
        item->kind = 2;
        item->name = sample.GetFileNameWithoutPath().GetSegmentNameUnicode(0);
        item->source = sample;
        item->reservedWord = 255;
        item->SetSampleTypeFromExt(BFile::GetVirtExtension(sample, 0));
        folder->items.Append(item);
    }
    const bool written = writer.WriteToDisk(file, nullptr, 0);
    BMonolith::Monolith::RebuildStructureCache(file);
    return written;
}

// Records, for each original sample path, where the sample now lies: the monolith file plus the
// path inside it. The engine gets these records as its missing samples in createPackedPatches,
// which is how an instrument that names the old path ends up at the packed one.
void BLibraryPacker::addToRemapMap(const std::vector<BFileName>& samples, const BFileName& file)
{
    for (const BFileName& sample : samples) {
        BMissingSampleResolveInfo record(sample);
        BFileName inner(m_subFolder_Samples, true);
        inner.Concat(sample.GetFileNameWithoutPath());
        record.resolvedFileName.MakeMonolithPath(file, inner);
        m_sampleRemap.addMissing(record);
    }
}

bool BLibraryPacker::createSampleMonoliths()
{
    std::vector<std::int64_t> sizes;
    for (const BFileName& sample : m_samplesToPack)
        sizes.push_back(BFile::GetFileSize(sample, false));
    // The limit is held in units of 1048576 bytes while file sizes are in bytes, so a limit of 2
    // becomes 2097152. The product is formed as a double, which avoids integer overflow.
    const double limit = static_cast<double>(m_monolithSizeLimit) * 1048576.0;
    const std::vector<std::vector<std::size_t>> batches = splitBySize(sizes, limit);
    bool written = true;
    for (std::size_t index = 0; index < batches.size(); ++index) {
        std::vector<BFileName> batch;
        for (std::size_t i : batches[index])
            batch.push_back(m_samplesToPack[i]);
        const BFileName file = createUniqueMonolithName(static_cast<int>(index));
        // The call stands before "&& written" so that it runs for each batch. The other way round,
        // one failed monolith would short-circuit the writing of those after it.
        written = packSampleMonolith(batch, file) && written;
        addToRemapMap(batch, file);
    }
    return written;
}

// Keeps the folder structure below the source: with /src and /dst, /src/Pads/Soft/x becomes
// /dst/Pads/Soft/x. A file from outside the source folder has no such relative path and lands
// directly in the destination.
BFileName BLibraryPacker::targetOf(const BFileName& file) const
{
    BFileName relative(file);
    if (file.IsSubPath(m_srcFolder))
        relative.MakeRelative(m_srcFolder);
    else
        relative = file.GetFileNameWithoutPath();
    BFileName target(m_destFolder);
    target.Concat(relative);
    return target;
}

// Pairs each snapshot with the first of its references whose file name matches a source
// instrument, compared without folders. Snapshots that match none, or whose references cannot be
// read, are left out and so are not packed.
std::map<BFileName, BFileName, BFileName::HashedOrder> BLibraryPacker::collectSnapshots() const
{
    std::map<BFileName, BFileName, BFileName::HashedOrder> snapshots;
    for (const BFileName& snapshot :
         collectFilesRecursive(child(m_srcFolder, m_subFolder_Snapshots, true), {"OQSN"})) {
        const std::vector<BFileName> references = readReferencedPaths(snapshot).value_or(std::vector<BFileName>());
        for (const BFileName& reference : references) {
            const BFileName name = reference.GetFileNameWithoutPath();
            const bool ofLibrary = std::any_of(m_sourceInstruments.begin(), m_sourceInstruments.end(),
                                               [&](const BFileName& i) { return i.GetFileNameWithoutPath().IsEqual(name); });
            if (ofLibrary) {
                snapshots.emplace(snapshot, reference);
                break;
            }
        }
    }
    return snapshots;
}

// Passes every instrument through program slot 0: load, set the resource container, save to the
// target, then handle its snapshots. It needs a non-null engine and the remap completed by
// createSampleMonoliths. The first instrument that fails to load or save ends the loop and is
// named in failure.
bool BLibraryPacker::createPackedPatches(std::string& failure)
{
    {
        std::lock_guard lock(m_engine->missingSamplesMutex);
        m_engine->GetMissingSamples() = m_sampleRemap;
    }
    const auto snapshots = collectSnapshots();
    bool ok = true;
    for (const BFileName& instrument : m_sourceInstruments) {
        // Every load resolves the instruments' samples into the monoliths through the remap.
        {
            std::lock_guard lock(m_engine->missingSamplesMutex);
            // The list is assigned afresh for each instrument, so changes an earlier load made to
            // it do not carry over. The lock is held for the copy only and is released before
            // LoadPatch.
            m_engine->GetMissingSamples() = m_sampleRemap;
        }
        BFileName file(instrument);
        int loaded = BEngine::kLoadFailed;
        {
            // The instrument is saved without sample data: the samples' audio stays unread where
            // what it would change is known without it. Text patches, whose readers may want the
            // audio as they read, load as usual.
            const int version = BCheckPatchHeader::GetHeaderVersion(file);
            // The optional lets the scope object exist for header versions 3 and 4 alone. It lives
            // to the end of this block and so covers the LoadPatch call, but not the save below.
            std::optional<BSample::ScopedAudioLeftUnread> unread;
            if (version == 3 || version == 4)
                unread.emplace();
            m_engine->keepMissingSamplesOnLoad = true;
            loaded = m_engine->LoadPatch(0, -1, file, true, false, false, false, false, nullptr);
            m_engine->keepMissingSamplesOnLoad = false;
        }
        BProgram* program = m_engine->GetProgram(0);
        // Whatever slot 0 holds after a failed load is not this instrument: never save it.
        if (loaded != BEngine::kLoadOk || program == nullptr) {
            failure = "could not load " + posixText(instrument);
            ok = false;
            break;
        }
        program->uiInfo.resourceBaseFile = m_resourceContainerFile;
        const BFileName target = targetOf(instrument);
        createFolders(target.GetPathOnly());
        if (m_engine->IO_SavePatch(0, target, BFileName(), 0, false, -1, false, false, nullptr) != 0) {
            failure = "could not save " + posixText(target);
            ok = false;
            break;
        }
        // Snapshots come after the instrument is saved: loading one changes the program in slot 0,
        // and that state would otherwise end up in the instrument file. Each is loaded on top of
        // the instrument it refers to, which is still in the slot.
        for (const auto& [snapshot, reference] : snapshots) {
            const BFileName snapshotTarget = targetOf(snapshot);
            createFolders(snapshotTarget.GetPathOnly());
            if (!reference.GetFileNameWithoutPath().IsEqual(instrument.GetFileNameWithoutPath()))
                continue;
            if (m_engine->IO_LoadSnapshot(snapshot, 0) == 0)
                m_engine->IO_SaveSnapshot(snapshotTarget, 0);
        }
    }
    // Reached after a failure too, as the loop is left by break and not by return. The bank and
    // the remap are thus cleared from the engine, and later loads are not redirected into the new
    // monoliths.
    m_engine->IO_RemoveBank();
    {
        std::lock_guard lock(m_engine->missingSamplesMutex);
        m_engine->GetMissingSamples().clear();
    }
    return ok;
}

// Runs the stages in the one order their data allows and reports exactly one final state on each
// path that returns. Files already written stay in the destination when a later stage fails.
void BLibraryPacker::createLibrary()
{
    if (m_srcFolder.IsEmpty() || m_destFolder.IsEmpty() || !BFile::PathExists(m_srcFolder) ||
        !BFile::PathExists(m_destFolder)) {
        report(PackagingStates::Failed, kInitFailed);
        return;
    }
    // One level is enough for these folders because the destination was just found to exist.
    // Deeper folders are made by createFolders as each file is saved.
    for (const char* folder : {m_subFolder_Samples, m_subFolder_Instruments, m_subFolder_Snapshots}) {
        const BFileName path = child(m_destFolder, folder, true);
        if (!BFile::PathExists(path))
            BFolder::Create(path, false);
    }
    std::string failure;
    if (!collectAllFileNames(failure)) {
        // The detail tells this failure from the one below: here a file could not be read, there
        // the plain text means shared names or missing samples.
        report(PackagingStates::Failed, std::string(kPrePackFailed) + " " + failure);
        return;
    }
    if (!checkCorrectness_prePack()) {
        report(PackagingStates::Failed, kPrePackFailed);
        return;
    }
    // addToRemapMap only adds records, so those of an earlier run on the same packer have to go
    // before the monoliths are written.
    m_sampleRemap.clear();
    createResourceContainer();
    if (!createSampleMonoliths()) {
        report(PackagingStates::Failed, "Packaging failed: a sample monolith could not be written.");
        return;
    }
    if (!createPackedPatches(failure)) {
        report(PackagingStates::Failed, "Packaging failed: " + failure);
        return;
    }
    report(PackagingStates::Succeeded, kSucceeded);
}

} // namespace packaging
