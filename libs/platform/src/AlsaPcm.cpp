#include "platform/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

std::atomic<AlsaPcm::DeviceListSource> g_deviceListSource{nullptr};

snd_pcm_t* pcmOf(void* pcm) noexcept
{
    return static_cast<snd_pcm_t*>(pcm);
}

snd_pcm_stream_t streamOf(AlsaPcm::Direction direction) noexcept
{
    return direction == AlsaPcm::Direction::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

// ALSA prints open failures of plug-ins (and of hw devices that are not there) to stderr;
// every failure reaches the caller as a result, so the messages only add noise.
void silentErrorHandler(const char*, int, const char*, int, const char*, ...) {}

// ALSA's per-stream mutexes (read once, at the first open) are taken and dropped by every read,
// write and delay query of a period at each layer of the plug chain, about 100 ns a period over
// the plug layer and null. Each stream here is used by one thread at a time (see the header),
// which is the case those mutexes may be left out for. Set while the process is still starting
// up, before main, as setenv must not race another thread's getenv; a LIBASOUND_THREAD_SAFE
// already set is kept.
[[maybe_unused]] const bool g_alsaLocksOff = ::setenv("LIBASOUND_THREAD_SAFE", "0", 0) == 0;

// Before the first PCM is opened: ALSA's error messages go.
void prepareAlsaOnce()
{
    static const bool done = [] {
        snd_lib_error_set_handler(silentErrorHandler);
        return true;
    }();
    (void)done;
}

// A card's PCM devices: the ones with a playback or a capture stream.
void appendCardDevices(int card, std::vector<AlsaPcm::DeviceInfo>& out)
{
    snd_ctl_t* ctl = nullptr;
    const std::string ctlName = "hw:" + std::to_string(card);
    if (snd_ctl_open(&ctl, ctlName.c_str(), 0) < 0)
        return;
    snd_ctl_card_info_t* cardInfo = nullptr;
    snd_pcm_info_t* pcmInfo = nullptr;
    if (snd_ctl_card_info_malloc(&cardInfo) == 0 && snd_pcm_info_malloc(&pcmInfo) == 0
        && snd_ctl_card_info(ctl, cardInfo) == 0) {
        const std::string cardId = snd_ctl_card_info_get_id(cardInfo);
        const std::string cardName = snd_ctl_card_info_get_name(cardInfo);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            bool found = false;
            for (snd_pcm_stream_t stream : {SND_PCM_STREAM_PLAYBACK, SND_PCM_STREAM_CAPTURE}) {
                snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, stream);
                if (snd_ctl_pcm_info(ctl, pcmInfo) == 0) {
                    found = true;
                    break;
                }
            }
            if (!found)
                continue;
            const char* pcmName = snd_pcm_info_get_name(pcmInfo);
            AlsaPcm::DeviceInfo info;
            info.id = "plughw:CARD=" + cardId + ",DEV=" + std::to_string(device);
            info.name = cardName;
            info.card = cardId;
            info.cardName = cardName;
            if (pcmName != nullptr && *pcmName != '\0')
                info.name += std::string(": ") + pcmName;
            out.push_back(std::move(info));
        }
    }
    if (pcmInfo != nullptr)
        snd_pcm_info_free(pcmInfo);
    if (cardInfo != nullptr)
        snd_ctl_card_info_free(cardInfo);
    snd_ctl_close(ctl);
}

} // namespace

std::vector<AlsaPcm::DeviceInfo> AlsaPcm::listDevices()
{
    if (DeviceListSource source = g_deviceListSource.load(std::memory_order_acquire))
        return source();
    prepareAlsaOnce();
    std::vector<DeviceInfo> devices;
    devices.push_back({"default", "default"});
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        appendCardDevices(card, devices);
    return devices;
}

void AlsaPcm::setDeviceListSource(DeviceListSource source) noexcept
{
    g_deviceListSource.store(source, std::memory_order_release);
}

void AlsaPcm::reloadConfiguration()
{
    snd_config_update_free_global();
}

const std::vector<unsigned>& AlsaPcm::standardRates()
{
    static const std::vector<unsigned> rates{22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    return rates;
}

bool AlsaPcm::probe(const std::string& id, Direction direction, Capabilities& out)
{
    prepareAlsaOnce();
    out = Capabilities{};
    snd_pcm_t* pcm = nullptr;
    // Without automatic conversions the plug layer shows what the device itself takes.
    const int mode = SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_CHANNELS | SND_PCM_NO_AUTO_RESAMPLE;
    if (snd_pcm_open(&pcm, id.c_str(), streamOf(direction), mode) < 0)
        return false;
    snd_pcm_hw_params_t* params = nullptr;
    bool ok = snd_pcm_hw_params_malloc(&params) == 0 && snd_pcm_hw_params_any(pcm, params) >= 0;
    if (ok) {
        unsigned minChannels = 0;
        unsigned maxChannels = 0;
        ok = snd_pcm_hw_params_get_channels_min(params, &minChannels) == 0
             && snd_pcm_hw_params_get_channels_max(params, &maxChannels) == 0;
        // A plug-in that takes any channel count (null, file, a sound server's) is offered as a
        // stereo device; hardware reports the few counts its interface has.
        if (maxChannels > kMaxChannels || (minChannels <= 2 && maxChannels >= 32))
            maxChannels = std::max(2u, std::min(minChannels, kMaxChannels));
        out.channels = maxChannels;
    }
    if (ok) {
        for (unsigned rate : standardRates())
            if (snd_pcm_hw_params_test_rate(pcm, params, rate, 0) == 0)
                out.rates.push_back(rate);
        snd_pcm_uframes_t minPeriod = 0;
        snd_pcm_uframes_t maxPeriod = 0;
        int dir = 0;
        if (snd_pcm_hw_params_get_period_size_min(params, &minPeriod, &dir) == 0
            && snd_pcm_hw_params_get_period_size_max(params, &maxPeriod, &dir) == 0) {
            out.minPeriod = static_cast<unsigned>(std::min<snd_pcm_uframes_t>(minPeriod, 0x7fffffff));
            out.maxPeriod = static_cast<unsigned>(std::min<snd_pcm_uframes_t>(maxPeriod, 0x7fffffff));
        }
    }
    if (params != nullptr)
        snd_pcm_hw_params_free(params);
    snd_pcm_close(pcm);
    return ok;
}

AlsaPcm::~AlsaPcm()
{
    close();
}

namespace {
// The device as it is: the plug layer converts nothing.
constexpr int kDirectMode = SND_PCM_NO_AUTO_RESAMPLE | SND_PCM_NO_AUTO_CHANNELS | SND_PCM_NO_AUTO_FORMAT;
} // namespace

int AlsaPcm::open(const std::string& id, Direction direction)
{
    prepareAlsaOnce();
    if (m_pcm != nullptr)
        return -EBUSY;
    m_id = id;
    m_direction = direction;
    m_periodFrames = 0;
    m_bufferFrames = 0;
    m_channels = 0;
    m_linked = false;
    m_format = Format::Float;
    // Direct first, so that configure can find out what the device takes itself; a PCM that
    // refuses the flags opens as before.
    m_direct = openWith(kDirectMode) == 0;
    return m_direct ? 0 : openWith(0);
}

int AlsaPcm::openWith(int mode)
{
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, m_id.c_str(), streamOf(m_direction), SND_PCM_NONBLOCK | mode);
    if (err < 0)
        return err;
    m_pcm = pcm;
    return 0;
}

void AlsaPcm::close() noexcept
{
    if (m_pcm == nullptr)
        return;
    if (m_linked)
        snd_pcm_unlink(pcmOf(m_pcm));
    snd_pcm_close(pcmOf(m_pcm));
    m_pcm = nullptr;
    m_linked = false;
}

int AlsaPcm::configure(unsigned channels, unsigned rate, unsigned periodFrames, unsigned periods)
{
    if (m_pcm == nullptr)
        return -EBADFD;
    if (m_direct) {
        // Floats the device takes itself need no conversion at all; S32 words the caller
        // converts for far less than the plug layer's conversion costs.
        for (const Format format : {Format::Float, Format::S32})
            if (applyParameters(format == Format::S32, channels, rate, periodFrames, periods) == 0) {
                m_format = format;
                return 0;
            }
        // Anything else goes through the plug layer's conversions, as floats.
        snd_pcm_close(pcmOf(m_pcm));
        m_pcm = nullptr;
        m_direct = false;
        if (const int err = openWith(0); err < 0)
            return err;
    }
    m_format = Format::Float;
    return applyParameters(false, channels, rate, periodFrames, periods);
}

int AlsaPcm::applyParameters(bool s32, unsigned channels, unsigned rate, unsigned periodFrames, unsigned periods)
{
    snd_pcm_t* pcm = pcmOf(m_pcm);
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_sw_params_t* sw = nullptr;
    int err = snd_pcm_hw_params_malloc(&hw);
    if (err == 0)
        err = snd_pcm_sw_params_malloc(&sw);
    snd_pcm_uframes_t period = periodFrames;
    snd_pcm_uframes_t buffer = static_cast<snd_pcm_uframes_t>(periodFrames) * std::max(2u, periods);
    int dir = 0;
    if (err == 0)
        err = snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0)
        err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0)
        err = snd_pcm_hw_params_set_format(pcm, hw, s32 ? SND_PCM_FORMAT_S32_LE : SND_PCM_FORMAT_FLOAT_LE);
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels(pcm, hw, channels);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    if (err >= 0)
        err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    if (err >= 0)
        err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (err >= 0)
        err = snd_pcm_hw_params(pcm, hw);
    if (err >= 0) {
        snd_pcm_hw_params_get_period_size(hw, &period, &dir);
        snd_pcm_hw_params_get_buffer_size(hw, &buffer);
        err = snd_pcm_sw_params_current(pcm, sw);
    }
    // Playback starts by an explicit start once the first periods are queued; wake-ups per period.
    if (err >= 0)
        err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (err >= 0)
        err = snd_pcm_sw_params_set_start_threshold(pcm, sw, m_direction == Direction::Playback ? buffer : 1);
    if (err >= 0)
        err = snd_pcm_sw_params(pcm, sw);
    if (sw != nullptr)
        snd_pcm_sw_params_free(sw);
    if (hw != nullptr)
        snd_pcm_hw_params_free(hw);
    if (err < 0)
        return err;
    m_periodFrames = static_cast<unsigned>(period);
    m_bufferFrames = static_cast<unsigned>(buffer);
    m_channels = channels;
    return 0;
}

int AlsaPcm::prepare() noexcept
{
    return m_pcm != nullptr ? snd_pcm_prepare(pcmOf(m_pcm)) : -EBADFD;
}

int AlsaPcm::start() noexcept
{
    return m_pcm != nullptr ? snd_pcm_start(pcmOf(m_pcm)) : -EBADFD;
}

int AlsaPcm::drop() noexcept
{
    return m_pcm != nullptr ? snd_pcm_drop(pcmOf(m_pcm)) : -EBADFD;
}

int AlsaPcm::link(AlsaPcm& other) noexcept
{
    if (m_pcm == nullptr || other.m_pcm == nullptr)
        return -EBADFD;
    const int err = snd_pcm_link(pcmOf(m_pcm), pcmOf(other.m_pcm));
    if (err == 0) {
        m_linked = true;
        other.m_linked = true;
    }
    return err;
}

int AlsaPcm::unlink() noexcept
{
    if (m_pcm == nullptr || !m_linked)
        return 0;
    m_linked = false;
    return snd_pcm_unlink(pcmOf(m_pcm));
}

int AlsaPcm::wait(int timeoutMs) noexcept
{
    return m_pcm != nullptr ? snd_pcm_wait(pcmOf(m_pcm), timeoutMs) : -EBADFD;
}

long AlsaPcm::avail() noexcept
{
    return m_pcm != nullptr ? static_cast<long>(snd_pcm_avail_update(pcmOf(m_pcm))) : -EBADFD;
}

long AlsaPcm::readInterleaved(float* samples, unsigned frames) noexcept
{
    if (m_pcm == nullptr)
        return -EBADFD;
    const snd_pcm_sframes_t n = snd_pcm_readi(pcmOf(m_pcm), samples, frames);
    return n == -EAGAIN ? 0 : static_cast<long>(n);
}

long AlsaPcm::writeInterleaved(const float* samples, unsigned frames) noexcept
{
    if (m_pcm == nullptr)
        return -EBADFD;
    const snd_pcm_sframes_t n = snd_pcm_writei(pcmOf(m_pcm), samples, frames);
    return n == -EAGAIN ? 0 : static_cast<long>(n);
}

int AlsaPcm::recover(int error) noexcept
{
    return m_pcm != nullptr ? snd_pcm_recover(pcmOf(m_pcm), error, 1) : -EBADFD;
}

int AlsaPcm::delay(long& frames) noexcept
{
    frames = 0;
    if (m_pcm == nullptr)
        return -EBADFD;
    snd_pcm_sframes_t d = 0;
    const int err = snd_pcm_delay(pcmOf(m_pcm), &d);
    if (err == 0)
        frames = static_cast<long>(d);
    return err;
}

bool AlsaPcm::isRunningState() const noexcept
{
    return m_pcm != nullptr && snd_pcm_state(pcmOf(m_pcm)) == SND_PCM_STATE_RUNNING;
}

std::string AlsaPcm::errorText(int error)
{
    return snd_strerror(error);
}

} // namespace platform
