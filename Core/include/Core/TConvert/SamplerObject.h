#pragma once
// The bridge to the foreign-format conversion library: the program-side description of one
// library object (SamplerObject), the library's own records, loading and unloading the library,
// and the call that hands it one request (getSamplerObject). The library is an optional external
// component loaded with dlopen from the shared application-data folder; without it every request
// reports false. Loading and unloading run on the main thread; a call and its callbacks run on
// the calling thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class BFileName;

struct SamplerObject {
    // Type codes the program gives a meaning to; all others belong to the library.
    static constexpr std::uint32_t kTypeNone = 0;
    static constexpr std::uint32_t kTypeFolder = 254;
    static constexpr std::uint32_t kTypeConvertedPatchA = 271;
    static constexpr std::uint32_t kTypeConvertedPatchB = 272;
    static constexpr std::uint32_t kTypeTopLevel = 65536;

    // Library identifiers: kept and compared only.
    std::uint32_t idP = 0;
    std::uint32_t idV = 0;
    std::uint32_t idL = 0;
    std::uint32_t idS = 0;
    std::uint32_t type = kTypeNone;
    std::uint32_t idF = 0;
    bool convert = false;           // request: convert into the output folders
    bool hasSubObjects = false;     // a container of further objects
    bool inContainerPane = false;   // shown in the container tree; a file exactly when false
    bool subContainersOnly = false; // request: list containers only

    std::string path; // UTF-8; an operating-system path for file-system container types
    std::string name; // display name
    std::string text3;
    std::string text4; // output folder of a conversion
    std::string text5; // second output folder
    std::string text6;

    bool operator==(const SamplerObject&) const = default;

    bool IsFilesystemContainer() const noexcept;
};

struct ConvertOptions {
    bool first = false;
    bool second = false; // set by the load command's conversion
};

struct PrepareInfo {
    std::vector<std::string> todo;
    std::string title;
};

struct ProgressInfo {
    float value = 0.0f;
    std::string text;
    bool first = false;
    bool second = false;
};

// Program callbacks; the last argument is the caller's user pointer. All return 1 to go on.
using PrepareCallback = std::function<int(PrepareInfo*, void*)>;
using ProgressCallback = std::function<int(ProgressInfo*, int count, int value, void*)>;
// objects is null when the library answered with no array.
using CompletionCallback = std::function<int(SamplerObject* objects, int count, void*)>;

// The library's records. Their layout is fixed by the library: offsets are checked below.
namespace super_private_interface_to_sample_import_lib {

struct CSamplerObject {
    const char16_t* path;
    const char16_t* name;
    std::uint32_t idP;
    std::uint32_t idV;
    std::uint32_t idL;
    std::uint32_t idS;
    std::uint32_t type;
    std::uint32_t idF;
    std::uint8_t convert;
    std::uint8_t pad0[7];
    const char16_t* text3;
    const char16_t* text4;
    const char16_t* text5;
    const char16_t* text6;
    std::uint8_t hasSubObjects;
    std::uint8_t inContainerPane;
    std::uint8_t subContainersOnly;
    std::uint8_t pad1[5];
};
static_assert(sizeof(CSamplerObject) == 88);
static_assert(offsetof(CSamplerObject, type) == 32 && offsetof(CSamplerObject, convert) == 40);
static_assert(offsetof(CSamplerObject, text3) == 48 && offsetof(CSamplerObject, hasSubObjects) == 80);

struct CConvertOptions {
    std::uint64_t reserved0;
    const char16_t* appData;
    std::uint8_t reserved1[12];
    std::uint32_t writeAbsPaths;
    std::uint32_t mapBulkSamples;
    std::uint32_t reserved2;
    std::uint32_t constant36;
    std::uint32_t constant96;
    std::uint32_t distKeySwitches;
    std::uint8_t reserved3[8];
    std::uint32_t constant2000;
    std::uint32_t firstFlag;
    std::uint32_t secondFlag;
    std::uint32_t reserved4;
    std::uint32_t samplesAsAif;
    std::uint8_t reserved5[8];
    const char16_t* appDataAgain;
    std::uint8_t reserved6[24];
    const char16_t* const* pictureFolders;
    std::uint32_t pictureFolderCount;
    std::uint8_t reserved7[20];
};
static_assert(sizeof(CConvertOptions) == 152);
static_assert(offsetof(CConvertOptions, writeAbsPaths) == 28 && offsetof(CConvertOptions, constant36) == 40);
static_assert(offsetof(CConvertOptions, distKeySwitches) == 48 && offsetof(CConvertOptions, constant2000) == 60);
static_assert(offsetof(CConvertOptions, samplesAsAif) == 76 && offsetof(CConvertOptions, appDataAgain) == 88);
static_assert(offsetof(CConvertOptions, pictureFolders) == 120 && offsetof(CConvertOptions, pictureFolderCount) == 128);

struct CPrepareInfo {
    const char16_t* const* todo;
    std::int32_t todoCount;
    const char16_t* title;
};
static_assert(offsetof(CPrepareInfo, todoCount) == 8 && offsetof(CPrepareInfo, title) == 16);

struct CProgressInfo {
    float value;
    const char16_t* text;
    std::uint8_t first;
    std::uint8_t second;
};
static_assert(sizeof(CProgressInfo) == 24 && offsetof(CProgressInfo, first) == 16);

using PrepareFunc = int (*)(CPrepareInfo*, void*);
using ProgressFunc = int (*)(CProgressInfo*, std::int32_t, std::int32_t, void*);
using FinishFunc = int (*)(CSamplerObject*, std::int32_t, void*);
using GetSamplerObjectFunc = int (*)(std::uint64_t, CSamplerObject*, CConvertOptions*, PrepareFunc, ProgressFunc,
                                     FinishFunc, void*);

} // namespace super_private_interface_to_sample_import_lib

// [main] Loads the library from the shared application-data folder ("tconvert.bundle") and
// resolves its entry; empties the temporary-conversions folder. Nothing happens while loaded.
void InitializeTConvert();
// [main] Empties the temporary-conversions folder and releases the library.
void UnInitializeTConvert();
bool TConvertIsLoaded() noexcept;

// The folder conversions write into: "Temporary Conversions" in the application-data folder
// (neither created nor checked here); empty when that folder is unknown.
BFileName TConvertGetTempConvBaseDir();

// The application-data folder as operating-system text; empty when unknown.
std::string appDataPath();

// Hands request to the library; every callback has run on this thread when it returns true.
// False at once when the library is not loaded.
bool getSamplerObject(const SamplerObject& request, const ConvertOptions& options, PrepareCallback prepare,
                      ProgressCallback progress, CompletionCallback completion, void* user);

// A diagnostic hook: writes nothing.
void WriteLogCSO(const char* label, const SamplerObject& object);

namespace TConvert {

// What getSamplerObject hands the library as its user pointer; lives for the call.
struct CallbackRecord {
    void* user = nullptr;
    PrepareCallback prepare;
    ProgressCallback progress;
    CompletionCallback completion;
};

namespace lib = super_private_interface_to_sample_import_lib;

// The adapters the library calls; record is a CallbackRecord. Each converts the library's
// records (a null text reads as empty) and returns the program callback's result.
int bridgePrepare(lib::CPrepareInfo* info, void* record);
int bridgeProgress(lib::CProgressInfo* lines, std::int32_t count, std::int32_t value, void* record);
int bridgeFinish(lib::CSamplerObject* objects, std::int32_t count, void* record);

// One library record as a program object, and back. The texts of toRecord live in storage,
// which must outlive the record.
SamplerObject fromRecord(const lib::CSamplerObject& record);
lib::CSamplerObject toRecord(const SamplerObject& object, std::deque<std::u16string>& storage);

// The prepare and progress callbacks of an identification: always go on.
int continuePrepare(PrepareInfo*, void*);
int continueProgress(ProgressInfo*, int, int, void*);

// Tests: load the library from this file instead of the shared folder (empty: the default).
void setLibraryPathForTesting(const std::string& file);

} // namespace TConvert
