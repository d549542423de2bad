#pragma once
// OV::QSA::AlsaMidiDriver: the stand-alone host's MIDI driver on the ALSA sequencer (client named
// after the program). It lists a device per MIDI source and destination of the other sequencer
// clients, keeps that list current as clients and ports come and go (the sequencer's announce
// events, on its receive thread), and offers the program's own virtual input and output. Without
// a sequencer (/dev/snd/seq missing) init fails and the driver offers no devices.
//
// Threads: init and deInit on the main thread; rescans and the receive path on the sequencer's
// receive thread; both under the list mutex, and so are the engine's added/removed calls.

#include "abFramework/QSA/AlsaMidiDevice.h"
#include "abFramework/QSA/Drivers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/MidiSequencer.h"

namespace OV::QSA {

class AlsaMidiDriver : public MidiDriver<unsigned> {
public:
    static constexpr const char* kName = "ALSA MIDI";
    // The unique id of the virtual ports is the application signature moved by this much,
    // down for the input and up for the output.
    static constexpr std::int64_t kVirtualIDOffset = 1024;

    explicit AlsaMidiDriver(AudioEngine& engine);
    ~AlsaMidiDriver() override;

    std::string getName() override { return kName; }
    bool init() override;
    void deInit() override;

    platform::MidiSequencer& sequencer() noexcept { return *m_sequencer; }
    // The application's name, or "Unknown" when it has none.
    static std::string baseName();

    // ---- the driver's rules, free of the sequencer ----
    struct ScanDiff {
        std::vector<unsigned> added;   // in the current scan's order
        std::vector<unsigned> removed; // in the previous scan's order
    };
    static ScanDiff diffScan(const std::vector<unsigned>& previous, const std::vector<unsigned>& current);
    // The decimal unique id of a virtual port: signature - offset (input) or + offset (output),
    // plus the number of other running instances (sequencer clients of our name), each of which
    // holds the ids before it.
    static std::string virtualUniqueID(std::uint32_t signature, MidiDevice::eType type, int otherInstances);

private:
    void updateCurrentDeviceList(bool sources);
    void onBytes(int ownPort, const std::uint8_t* bytes, std::size_t count);
    void onChange();

    std::unique_ptr<platform::MidiSequencer> m_sequencer;
    std::vector<unsigned> m_sources;
    std::vector<unsigned> m_destinations;
    std::string m_virtualOutputID;
    std::string m_virtualInputID;
};

} // namespace OV::QSA
