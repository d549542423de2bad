#pragma once
// packaging::BLibraryPacker: turns a library under development (a source folder with
// "Instruments", "Samples", "Snapshots", "Resources" and a library file) into its distributable
// form in a destination folder: the samples packed into sample monoliths of at most 2000 MiB, the
// resources into a resource container, and every instrument and snapshot re-saved to refer to
// them. One per engine; driven by the browser's library-creation view and the creation tool's
// packaging service. createLibrary runs synchronously on its caller's thread (main or the
// services' polling thread) and drives the engine's load and save commands; one run at a time.

#include "Core/BFileName.h"
#include "Core/BFileNameCereal.h"
#include "Engine/Samples/BMissingSamples.h"
#include "MoldariIntegration/Packaging/PackagingServer.h"

#include <cereal/cereal.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class BEngine;

namespace packaging {

class BLibraryPacker final {
public:
    static constexpr const char* m_subFolder_Instruments = "Instruments";
    static constexpr const char* m_subFolder_Samples = "Samples";
    static constexpr const char* m_subFolder_Snapshots = "Snapshots";
    static constexpr const char* m_subFolder_Resources = "Resources";
    static constexpr const char* kSettingsObject = "lib_creation_settings";

    explicit BLibraryPacker(BEngine* engine);
    ~BLibraryPacker();
    BLibraryPacker(const BLibraryPacker&) = delete;
    BLibraryPacker& operator=(const BLibraryPacker&) = delete;

    // Store the folder when it exists, else an empty path.
    virtual void setDestFolder(const BFileName& folder);
    virtual void setSrcFolder(const BFileName& folder);
    virtual void setLibraryName(const std::string& name) { m_libraryName = name; }
    virtual void setMonolithName(const std::string& name) { m_monolithName = name; }
    // After the JSON settings were loaded: nothing to do.
    virtual void postRead() {}
    // Packs the library; the outcome goes to the packaging state (2 failed, 3 succeeded).
    virtual void createLibrary();

    const BFileName& getDestFolder() const { return m_destFolder; }
    const BFileName& getSrcFolder() const { return m_srcFolder; }
    const std::string& getLibraryName() const { return m_libraryName; }
    const std::string& getMonolithName() const { return m_monolithName; }

    template <class Archive>
    void serialize(Archive& archive)
    {
        archive(cereal::make_nvp("library_name", m_libraryName), cereal::make_nvp("destination_path", m_destFolder),
                cereal::make_nvp("source_path", m_srcFolder), cereal::make_nvp("monolith_name", m_monolithName));
    }

    // The settings file of the library-creation view: the four values inside the object
    // "lib_creation_settings". Loading sets the folders through their setters and calls
    // postRead; a missing, damaged or incomplete file changes nothing and gives false.
    bool saveSettings(const BFileName& file) const;
    bool loadSettings(const BFileName& file);
    // The same from and to text.
    std::string settingsText() const;
    bool loadSettingsText(const std::string& text);

    void createLibraryFromIPCCall(const ov::moldari::packaging::PackageDescription& description);
    // Hands the state to the creation tool when its packaging server runs; else drops it.
    void setPackagingStateOnIPCServer(const ov::moldari::packaging::PackagingState& state);

    // The state the last run ended in (also when no server runs).
    const ov::moldari::packaging::PackagingState& lastState() const { return m_lastState; }
    const BFileName& getResourceContainerFile() const { return m_resourceContainerFile; }
    const BMissingSamples& getSampleRemap() const { return m_sampleRemap; }

    // The monolith batches of the samples to pack: split by cumulative file size (sizes in
    // bytes, parallel to the samples) whenever the running total exceeds limitBytes.
    static std::vector<std::vector<std::size_t>> splitBySize(const std::vector<std::int64_t>& sizes, double limitBytes);

    // The files of folder and its ordinary sub-folders (names beginning with "." passed over)
    // whose upper-case extension is one of extensions, in search order.
    static std::vector<BFileName> collectFilesRecursive(const BFileName& folder, const std::vector<std::string>& extensions);

    // The paths an instrument or snapshot file refers to: empty for files of other header
    // generations; nullopt when a container body's reference table cannot be read.
    std::optional<std::vector<BFileName>> readReferencedPaths(const BFileName& file) const;

private:
    void report(ov::moldari::packaging::PackagingStates state, const std::string& message);
    bool collectAllFileNames(std::string& failure);
    bool checkCorrectness_prePack() const;
    std::vector<BFileName> getMultipleFileNames() const;
    std::vector<BFileName> getMissingSamples() const;
    void createResourceContainer();
    bool createSampleMonoliths();
    BFileName createUniqueMonolithName(int index) const;
    bool packSampleMonolith(const std::vector<BFileName>& samples, const BFileName& file);
    void addToRemapMap(const std::vector<BFileName>& samples, const BFileName& file);
    bool createPackedPatches(std::string& failure);
    std::map<BFileName, BFileName, BFileName::HashedOrder> collectSnapshots() const;
    BFileName targetOf(const BFileName& file) const;

    std::int32_t m_monolithSizeLimit = 2000; // MiB
    BEngine* m_engine;
    BFileName m_destFolder;
    BFileName m_srcFolder;
    std::string m_libraryName;
    std::string m_monolithName;
    std::vector<BFileName> m_sourceInstruments;
    std::vector<BFileName> m_sourceSamples;
    std::map<BFileName, std::vector<BFileName>, BFileName::HashedOrder> m_referencedFiles;
    std::vector<BFileName> m_samplesToPack;
    BMissingSamples m_sampleRemap;
    BFileName m_resourceContainerFile;
    BFileName m_libraryFile;
    ov::moldari::packaging::PackagingState m_lastState;
};

} // namespace packaging
