#pragma once
// platform::MidiSequencer: one client of the ALSA sequencer, the stand-in for the system MIDI
// service. It creates and deletes ports of its own, connects them to the ports of other clients,
// lists the machine's ports, sends raw MIDI bytes through a port and, on a receive thread of its
// own, hands every event that reaches one of its ports back as raw bytes, and reports every
// client or port that appears, changes or goes away (the sequencer's announce port). Raw bytes
// and sequencer events are converted by the library's MIDI event coder.
//
// Threads: open, close, the port calls and startReceiving/stopReceiving on the owner's thread
// (the main thread, or the receive thread itself for the list calls); send and sendSysEx from the
// audio thread as well (non-blocking: a full kernel queue fails the send instead of waiting; the
// plain send allocates nothing); the handlers run on the receive thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class MidiSequencer {
public:
    // A port of another client.
    struct Port {
        int client = -1;
        int port = -1;
        std::string clientName;
        std::string portName;
        bool source = false;      // others may read from it (a MIDI source)
        bool destination = false; // others may write to it (a MIDI destination)
    };

    // Turns raw bytes into sequencer events, keeping running status and partial messages between
    // calls; one per sending port, made off the audio thread.
    class Encoder {
    public:
        ~Encoder();
        Encoder(const Encoder&) = delete;
        Encoder& operator=(const Encoder&) = delete;
        void reset() noexcept;

    private:
        friend class MidiSequencer;
        explicit Encoder(void* coder) noexcept : m_coder(coder) {}
        void* m_coder;
    };

    // [receive thread] bytes that arrived at our port ownPort.
    using BytesHandler = std::function<void(int ownPort, const std::uint8_t* bytes, std::size_t count)>;
    // [receive thread] a client or port started, changed or exited.
    using ChangeHandler = std::function<void()>;

    // False when the machine has no sequencer device.
    static bool isAvailable();

    MidiSequencer();
    ~MidiSequencer(); // close()
    MidiSequencer(const MidiSequencer&) = delete;
    MidiSequencer& operator=(const MidiSequencer&) = delete;

    // A duplex, non-blocking client named name. False without a sequencer.
    bool open(const char* name);
    // Stops receiving and closes the client (its ports go with it).
    void close();
    bool isOpen() const noexcept { return m_seq != nullptr; }
    int clientID() const noexcept { return m_clientID; }

    // A port of ours named name: input (others write into it) or output (others read from it);
    // exported: other clients may connect to it themselves, else only we connect it. -1 on failure.
    int createPort(const std::string& name, bool input, bool exported);
    bool deletePort(int ownPort);
    // Connects a source of another client to our input port, or our output port to a destination.
    bool connectFrom(int ownPort, int client, int port);
    bool disconnectFrom(int ownPort, int client, int port);
    bool connectTo(int ownPort, int client, int port);
    bool disconnectTo(int ownPort, int client, int port);

    // Every MIDI port of other clients that they let others connect to (the system client's and
    // our own excluded), in the sequencer's client and port order.
    std::vector<Port> listPorts() const;
    // The clients other than ours named name.
    int countOtherClientsNamed(const std::string& name) const;

    // [control] A coder for a sending port; null when the library cannot make one.
    static std::unique_ptr<Encoder> makeEncoder();
    // [audio] Encodes the bytes and sends each completed event at once to the port's subscribers.
    bool send(int ownPort, Encoder& encoder, const std::uint8_t* bytes, std::size_t count) noexcept;
    // One system-exclusive chunk as it stands (it may start with 0xF0 and end with 0xF7).
    bool sendSysEx(int ownPort, const std::uint8_t* bytes, std::size_t count) noexcept;

    // Starts the receive thread. False when not open, already receiving or the thread or its
    // announce subscription cannot be made.
    bool startReceiving(BytesHandler bytes, ChangeHandler changes);
    // Ends the receive thread and waits for it; no handler runs after it returns.
    void stopReceiving();

private:
    void receiveLoop();

    void* m_seq = nullptr; // snd_seq_t
    int m_clientID = -1;
    int m_announcePort = -1;
    int m_wakeFd = -1;
    void* m_decoder = nullptr; // receive thread only
    BytesHandler m_bytesHandler;
    ChangeHandler m_changeHandler;
    std::thread m_thread;
};

} // namespace platform
