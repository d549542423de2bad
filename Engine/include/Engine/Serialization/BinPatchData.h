#pragma once
// SER::BinPatchData: the patch data of one file as the patch and preset loaders read it: the
// 222-byte header, a stream over the chunk tree, and what else the file carries about the
// sound. getPatchData picks the reader for the file's header generation; the reader reads the
// whole file in its constructor and keeps the outcome as an error code (a SER::eSerResult
// value: 0 read, 2 not opened or no patch file, 3 corrupt, 5 too short, 8 newer program
// needed, 11 construction did not complete). Readers never throw.
// SER::T42BinPatchData: the reader of bare bodies (header generation 3).
// SER::T43BinPatchData: the reader of container bodies (header generation 4).
//
// A reader is owned by its caller and used on the loading thread; header and stream stay valid
// as long as the reader.

#include "Core/BFile.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Serialization/BSerError.h"
#include "gp/MemoryStream.h"

#include <memory>

class BEngine;
class BFileName;
class BOVSRepository;

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {
class ControllerGroupCollection;
class SoundInfo2;
struct ItemUuid;
} // namespace OV::SOUND

namespace SER {

class BinPatchData {
public:
    // The reader for a header generation (BCheckPatchHeader::GetHeaderVersion), or null when
    // there is none for it. `soundInfo` (may be null) is filled by the reader when the file
    // carries one.
    static std::unique_ptr<BinPatchData> getPatchData(int headerVersion, BEngine* engine, const BFileName& file,
                                                      OV::SOUND::SoundInfo2* soundInfo);

    BinPatchData(const BinPatchData&) = delete;
    BinPatchData& operator=(const BinPatchData&) = delete;
    virtual ~BinPatchData();

    virtual bool isValid() const = 0;
    virtual int getErrorCode() const { return m_errorCode; }
    // Positioned at the start of the chunk tree; null when there is none.
    virtual OV::GP::Stream* getBinaryStream() = 0;
    virtual const BPatchHeaderV42& getHeader() const { return m_header; }
    // The file's controller assignments and item uuid; none unless the body form stores them.
    virtual const OV::SOUND::ControllerGroupCollection* getCtrlAssignments() const { return nullptr; }
    virtual const OV::SOUND::ItemUuid* getUuid() const { return nullptr; }

protected:
    explicit BinPatchData(BEngine* engine) : m_engine(engine) {}

    // Until the constructor of the reader has completed.
    int m_errorCode = eSerOtherException;
    BEngine* m_engine = nullptr;
    BPatchHeaderV42 m_header;
};

// Reads a bare body: the header, then the compressed chunk tree into its own memory stream.
// The file stays open until the reader is destroyed.
class T42BinPatchData : public BinPatchData {
public:
    // `engine` does the reading; without one the reader stays at error 11.
    T42BinPatchData(BEngine* engine, const BFileName& file, OV::SOUND::SoundInfo2* soundInfo);
    ~T42BinPatchData() override;

    bool isValid() const override { return m_errorCode == eSerSuccess; }
    OV::GP::Stream* getBinaryStream() override { return &m_stream; }

private:
    OV::GP::MemoryStream m_stream;
    BFile m_file;
};

// Reads a container body: loads the file's item tree and checks the copy of the header in its
// preset. The stream reads the preset's chunk tree; it and the preset's controller assignments
// and uuid belong to the reader's tree and live as long as the reader.
class T43BinPatchData : public BinPatchData {
public:
    // `engine` does the checking; without one the reader stays at error 11. A file that cannot
    // be opened, or whose tree holds no preset of the sampler, is error 2; a tree that does not
    // load is corrupt (3).
    T43BinPatchData(BEngine* engine, const BFileName& file, OV::SOUND::SoundInfo2* soundInfo);
    ~T43BinPatchData() override;

    bool isValid() const override { return m_errorCode == eSerSuccess && m_stream != nullptr; }
    OV::GP::Stream* getBinaryStream() override { return m_stream; }
    const OV::SOUND::ControllerGroupCollection* getCtrlAssignments() const override;
    const OV::SOUND::ItemUuid* getUuid() const override;

private:
    std::unique_ptr<BOVSRepository> m_repository;
    OV::GP::Stream* m_stream = nullptr;
};

} // namespace SER
