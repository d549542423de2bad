/*
 * Wraps one ALSA sequencer client: it opens the client, makes and connects ports, lists other
 * clients' ports, sends MIDI bytes and receives them on a thread of its own. open() has to succeed
 * first, since the port, send and receive calls fail without a handle. Outgoing bytes pass through
 * an encoder that turns them into sequencer events, while incoming events are decoded back to
 * bytes and handed to a handler together with the number of the port they came to. The receiving
 * thread sleeps in poll() on the sequencer and on an eventfd that stopReceiving() writes to.
 * close() stops that thread before it gives up the handle.
 */
#include "platform/MidiSequencer.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <system_error>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

snd_seq_t* seqOf(void* handle) noexcept { return static_cast<snd_seq_t*>(handle); }
snd_midi_event_t* coderOf(void* coder) noexcept { return static_cast<snd_midi_event_t*>(coder); }

// Room for one channel or system message; SysEx arrives as its own event.
constexpr std::size_t kDecodeBuffer = 16;
// The encoder's SysEx buffer: a longer message leaves in chunks of this size.
constexpr std::size_t kEncodeBuffer = 256;

// Subscription events, which the announce port also sends, give false. So connecting two existing
// ports does not count as a change of the port list.
bool isAnnouncement(int type) noexcept
{
    switch (type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        return true;
    default:
        return false;
    }
}

} // namespace

MidiSequencer::Encoder::~Encoder()
{
    if (m_coder)
        snd_midi_event_free(coderOf(m_coder));
}

// Drops a half-collected message and the running status, so that the next byte encoded starts
// afresh.
void MidiSequencer::Encoder::reset() noexcept
{
    snd_midi_event_reset_encode(coderOf(m_coder));
}

bool MidiSequencer::isAvailable()
{
    // Tests the device node for reading and writing, as the duplex open needs both. No client is
    // created by asking.
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
}

MidiSequencer::MidiSequencer() = default;

MidiSequencer::~MidiSequencer()
{
    close();
}

bool MidiSequencer::open(const char* name)
{
    // A second open() is refused and leaves the current client as it is.
    if (m_seq)
        return false;
    snd_seq_t* seq = nullptr;
    // Non-blocking mode matters to receiveLoop(): snd_seq_event_input() then returns an error on
    // an empty queue, which ends the draining, where it would otherwise wait inside the call and
    // never see the wake-up.
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return false;
    snd_seq_set_client_name(seq, name && name[0] ? name : "Unknown");
    m_seq = seq;
    // Kept so that listPorts() and countOtherClientsNamed() can leave this client out.
    m_clientID = snd_seq_client_id(seq);
    return true;
}

void MidiSequencer::close()
{
    // Has to come before the handle is closed: the thread reads from it, and deleting the announce
    // port needs m_seq still set.
    stopReceiving();
    if (m_seq)
        snd_seq_close(seqOf(m_seq));
    m_seq = nullptr;
    m_clientID = -1;
}

int MidiSequencer::createPort(const std::string& name, bool input, bool exported)
{
    if (!m_seq)
        return -1;
    // Capabilities are seen from the other clients' side. An input port is one that others write
    // to, an output port one that they read from.
    unsigned caps = input ? SND_SEQ_PORT_CAP_WRITE : SND_SEQ_PORT_CAP_READ;
    // The SUBS capability lets other clients subscribe to the port. A port that is not exported
    // gets NO_EXPORT in its place, the flag by which listPorts() skips ports too.
    if (exported)
        caps |= input ? SND_SEQ_PORT_CAP_SUBS_WRITE : SND_SEQ_PORT_CAP_SUBS_READ;
    else
        caps |= SND_SEQ_PORT_CAP_NO_EXPORT;
    const int port = snd_seq_create_simple_port(seqOf(m_seq), name.c_str(), caps,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    return port < 0 ? -1 : port;
}

bool MidiSequencer::deletePort(int ownPort)
{
    return m_seq && ownPort >= 0 && snd_seq_delete_simple_port(seqOf(m_seq), ownPort) == 0;
}

bool MidiSequencer::connectFrom(int ownPort, int client, int port)
{
    return m_seq && snd_seq_connect_from(seqOf(m_seq), ownPort, client, port) == 0;
}

bool MidiSequencer::disconnectFrom(int ownPort, int client, int port)
{
    return m_seq && snd_seq_disconnect_from(seqOf(m_seq), ownPort, client, port) == 0;
}

bool MidiSequencer::connectTo(int ownPort, int client, int port)
{
    return m_seq && snd_seq_connect_to(seqOf(m_seq), ownPort, client, port) == 0;
}

bool MidiSequencer::disconnectTo(int ownPort, int client, int port)
{
    return m_seq && snd_seq_disconnect_to(seqOf(m_seq), ownPort, client, port) == 0;
}

std::vector<MidiSequencer::Port> MidiSequencer::listPorts() const
{
    std::vector<Port> ports;
    if (!m_seq)
        return ports;
    snd_seq_t* seq = seqOf(m_seq);
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_port_info_alloca(&portInfo);
    // The query gives the next client above the number set here, so -1 makes client 0 the first
    // answer. The port query below starts at -1 for the same reason.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
        const int client = snd_seq_client_info_get_client(clientInfo);
        if (client == SND_SEQ_CLIENT_SYSTEM || client == m_clientID)
            continue;
        const char* clientName = snd_seq_client_info_get_name(clientInfo);
        snd_seq_port_info_set_client(portInfo, client);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(seq, portInfo) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(portInfo);
            if (caps & SND_SEQ_PORT_CAP_NO_EXPORT)
                continue;
            Port port;
            port.client = client;
            port.port = snd_seq_port_info_get_port(portInfo);
            port.clientName = clientName ? clientName : "";
            const char* portName = snd_seq_port_info_get_name(portInfo);
            port.portName = portName ? portName : "";
            constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            // Both bits are needed. A port with READ but without SUBS_READ can't be subscribed to
            // and is not a source; a port with all four bits is source and destination at once.
            port.source = (caps & kReadable) == kReadable;
            port.destination = (caps & kWritable) == kWritable;
            if (port.source || port.destination)
                ports.push_back(std::move(port));
        }
    }
    return ports;
}

// Counts clients with exactly this name, without the own one. With "Synth" open here and in two
// more clients the result is 2; without an open sequencer it is 0.
int MidiSequencer::countOtherClientsNamed(const std::string& name) const
{
    if (!m_seq)
        return 0;
    int count = 0;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(seqOf(m_seq), clientInfo) >= 0) {
        const char* clientName = snd_seq_client_info_get_name(clientInfo);
        if (snd_seq_client_info_get_client(clientInfo) != m_clientID && clientName && name == clientName)
            ++count;
    }
    return count;
}

// Each encoder holds its own parsing state, so byte streams that are sent side by side need one
// each. Returns null when the coder can't be allocated.
std::unique_ptr<MidiSequencer::Encoder> MidiSequencer::makeEncoder()
{
    snd_midi_event_t* coder = nullptr;
    if (snd_midi_event_new(kEncodeBuffer, &coder) < 0)
        return nullptr;
    return std::unique_ptr<Encoder>(new Encoder(coder));
}

// Cuts the bytes into messages and sends each to the subscribers of ownPort. A message may be
// split over calls with the same encoder: for 90 3C 40 90 the first pass uses three bytes and
// sends a note, the second uses the last 90 and sends nothing, and the next call goes on from that
// status byte.
bool MidiSequencer::send(int ownPort, Encoder& encoder, const std::uint8_t* bytes, std::size_t count) noexcept
{
    if (!m_seq || ownPort < 0)
        return false;
    bool sent = true;
    while (count > 0) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        const long used = snd_midi_event_encode(coderOf(encoder.m_coder), bytes, static_cast<long>(count), &event);
        // The encoder made no progress, so the rest of the bytes is given up; going on would loop
        // for ever.
        if (used <= 0)
            return false;
        bytes += used;
        count -= static_cast<std::size_t>(used);
        // The bytes were taken in but complete no event yet. The encoder remembers them.
        if (event.type == SND_SEQ_EVENT_NONE)
            continue;
        snd_seq_ev_set_source(&event, ownPort);
        // Addressed to the port's subscribers, and by the next call sent at once and not through a
        // timed queue.
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        // One failed event makes the result false, but the messages after it are still tried.
        if (snd_seq_event_output_direct(seqOf(m_seq), &event) < 0)
            sent = false;
    }
    return sent;
}

bool MidiSequencer::sendSysEx(int ownPort, const std::uint8_t* bytes, std::size_t count) noexcept
{
    if (!m_seq || ownPort < 0 || count == 0)
        return false;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // The event only points at the caller's bytes, so they must stay valid until the output call
    // below returns. The cast is there because the macro takes a non-const pointer; the whole
    // message goes as one event, without the encoder's chunks.
    snd_seq_ev_set_sysex(&event, static_cast<unsigned>(count), const_cast<std::uint8_t*>(bytes));
    snd_seq_ev_set_source(&event, ownPort);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    return snd_seq_event_output_direct(seqOf(m_seq), &event) >= 0;
}

// Sets up decoder, wake-up descriptor and announce port, then the handlers, and the thread last,
// as the thread uses all of them. Returns false if it is already receiving. The handlers are
// called on the receiving thread.
bool MidiSequencer::startReceiving(BytesHandler bytes, ChangeHandler changes)
{
    if (!m_seq || m_thread.joinable())
        return false;
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(kDecodeBuffer, &decoder) < 0)
        return false;
    snd_midi_event_no_status(decoder, 1); // every message with its status byte
    m_decoder = decoder;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The system announce port tells of clients and ports that come and go.
    m_announcePort = createPort("Announcements", true, false);
    // Whatever was made so far is released by stopReceiving(), which checks each resource by
    // itself.
    if (m_wakeFd < 0 || m_announcePort < 0 ||
        !connectFrom(m_announcePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE)) {
        stopReceiving();
        return false;
    }
    // Stored before the thread exists, so the loop can read them without a lock.
    m_bytesHandler = std::move(bytes);
    m_changeHandler = std::move(changes);
    try {
        m_thread = std::thread([this] { receiveLoop(); });
    } catch (const std::system_error&) {
        stopReceiving();
        return false;
    }
    return true;
}

// Also cleans up after a start that failed halfway, and does nothing more when called twice. It
// must not be called from a handler, because the thread would then join itself.
void MidiSequencer::stopReceiving()
{
    if (m_thread.joinable()) {
        // An eventfd takes writes of eight bytes, hence the 64-bit value.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        // The loop uses the port number, the descriptor, the decoder and the handlers, so they are
        // released only after the join.
        m_thread.join();
    }
    if (m_announcePort >= 0)
        deletePort(m_announcePort);
    m_announcePort = -1;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
    if (m_decoder)
        snd_midi_event_free(coderOf(m_decoder));
    m_decoder = nullptr;
    m_bytesHandler = nullptr;
    m_changeHandler = nullptr;
}

void MidiSequencer::receiveLoop()
{
    snd_seq_t* seq = seqOf(m_seq);
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    // One slot more than the sequencer needs, for the wake-up descriptor. It goes right behind the
    // filled ones: with one sequencer descriptor it is fds[1] and two are watched.
    std::vector<pollfd> fds(static_cast<std::size_t>(count > 0 ? count : 0) + 1);
    const int seqFds = snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(fds.size() - 1), POLLIN);
    fds[static_cast<std::size_t>(seqFds)] = pollfd{m_wakeFd, POLLIN, 0};
    const nfds_t watched = static_cast<nfds_t>(seqFds) + 1;

    for (;;) {
        // Empties the queue before each poll(). The library reads events in batches into its own
        // buffer, and poll() would not report those still waiting there.
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq, &event);
            if (result == -ENOSPC) // the kernel dropped events on overrun; go on with the rest
                continue;
            if (result < 0 || event == nullptr)
                break;
            // Events from the system client to the announce port end here, whether they are
            // reported or not, and never reach the decoder.
            if (event->source.client == SND_SEQ_CLIENT_SYSTEM && event->dest.port == m_announcePort) {
                if (isAnnouncement(event->type) && m_changeHandler)
                    m_changeHandler();
                continue;
            }
            if (!m_bytesHandler)
                continue;
            if (event->type == SND_SEQ_EVENT_SYSEX) {
                // The data lies in the library's input buffer and holds only during the call, so a
                // handler that needs it longer has to copy it.
                m_bytesHandler(event->dest.port, static_cast<const std::uint8_t*>(event->data.ext.ptr),
                               event->data.ext.len);
                continue;
            }
            unsigned char bytes[kDecodeBuffer];
            const long length = snd_midi_event_decode(coderOf(m_decoder), bytes, sizeof bytes, event);
            // Events with no form as MIDI bytes give a negative length and are skipped.
            if (length > 0)
                m_bytesHandler(event->dest.port, bytes, static_cast<std::size_t>(length));
        }
        // Waits without a time limit. After EINTR the results are those of the round before, in
        // which the wake-up bit was clear, so the loop just drains once more.
        const int ready = ::poll(fds.data(), watched, -1);
        if (ready < 0 && errno != EINTR)
            return;
        // The counter is not read back: the thread ends here, and stopReceiving() closes the
        // descriptor.
        if (fds[watched - 1].revents & POLLIN)
            return;
    }
}

} // namespace platform
