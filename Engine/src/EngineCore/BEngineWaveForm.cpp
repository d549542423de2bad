// Waveform overviews of a zone's sample for the editors: one (minimum, maximum) pair per column
// and channel, read directly from the frames for close views and from the sample's overview (one
// 16-bit pair per 128 frames) for wide ones. The engine keeps the last answer, since displays ask
// for the same overview on every redraw.
#include "Engine/EngineCore/BEngine.h"

#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleOverview.h"
#include "Engine/Samples/BSamplePool.h"

#include "Samples/BSampleFrameReads.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// From this many frames per column on, the overview is read instead of the frames.
constexpr int kOverviewFromFrames = 128;
// Brings a 16-bit point into the float display range: -32768 becomes -1.0 and 32767 just under
// 1.0.
constexpr float kOverviewScale = 1.0f / 32768.0f;
// Frames read at once when the audio is not held as float channels.
constexpr int kReadChunkFrames = 1 << 16;

// Compares only what the caller asked for. The buffer and the result fields are left out, so a
// caller drawing into another buffer can still be given the kept answer.
bool sameRequest(const BGetWaveForm& a, const BGetWaveForm& b) noexcept
{
    return a.flag == b.flag && a.programIdx == b.programIdx && a.zoneIdx == b.zoneIdx &&
           a.startFrame == b.startFrame && a.numColumns == b.numColumns &&
           a.samplesPerColumn == b.samplesPerColumn && a.mergeChannels == b.mergeChannels &&
           a.fileNameHash == b.fileNameHash;
}

// Keeps the sample pool from freeing samples that lose their last zone meanwhile.
class HoldSamples {
public:
    HoldSamples() { BSamplePool::PreventClearSamples(true); }
    ~HoldSamples() { BSamplePool::PreventClearSamples(false); }
    // A copy's destructor would switch clearing back on while the first holder still relies on it.
    HoldSamples(const HoldSamples&) = delete;
    HoldSamples& operator=(const HoldSamples&) = delete;
};

// The shape of one answer: columns [0, columns) of outChannels channels, channel c at pair
// c x stride of the buffer.
struct Layout {
    // 64 bits wide, so that adding column x samplesPerColumn is not computed in int.
    std::int64_t start = 0;
    int frames = 0;
    int samplesPerColumn = 1;
    int columns = 0;
    // The requested column count, not the filled one: with 100 columns asked for and 60 filled,
    // channel 1 still begins at pair 100.
    int stride = 0;
    int channels = 0;
    int outChannels = 0;
};

void putPair(float* buffer, const Layout& layout, int channel, int column, float minimum, float maximum) noexcept
{
    // Two floats per pair: with a stride of 100, channel 1, column 5 is pair 105 and starts at
    // float 210.
    float* pair = buffer + 2 * (static_cast<std::size_t>(channel) * layout.stride + column);
    pair[0] = minimum;
    pair[1] = maximum;
}

// Frames [from, to) of each channel: the sample's own float channels when it holds them, else
// read into scratch.
class FrameSource {
public:
    FrameSource(BSample& sample, int channels) : m_sample(sample), m_planar(channels), m_scratch(channels)
    {
        m_direct = true;
        // One channel without float data is enough to send all of them through scratch.
        for (int c = 0; c < channels; ++c) {
            m_planar[c] = sample.GetChannelData(c);
            m_direct = m_direct && m_planar[c] != nullptr;
        }
    }
    // Makes frames [from, to) (to - from <= the chunk asked for) readable through channel().
    void load(int from, int to)
    {
        m_from = from;
        if (m_direct)
            return;
        std::vector<float*> outs(m_scratch.size());
        for (std::size_t c = 0; c < m_scratch.size(); ++c) {
            // Zeroed on each load, so a frame the read leaves unwritten shows as silence and not
            // as data of the previous chunk. Pointers from channel() into scratch hold only until
            // the next load.
            m_scratch[c].assign(static_cast<std::size_t>(to - from), 0.0f);
            outs[c] = m_scratch[c].data();
        }
        sample_reads::readFrames(m_sample, from, to, 0, static_cast<int>(m_scratch.size()), outs.data());
    }
    // Frame `frame` (within the loaded range) of channel c onwards.
    const float* channel(int c, int frame) const noexcept
    {
        // Direct data is indexed from the start of the sample, scratch from the start of the
        // loaded range: after load(1000, 2000), frame 1010 is scratch element 10.
        return m_direct ? m_planar[c] + frame : m_scratch[c].data() + (frame - m_from);
    }

private:
    BSample& m_sample;
    std::vector<const float*> m_planar;
    std::vector<std::vector<float>> m_scratch;
    bool m_direct = false;
    int m_from = 0;
};

void fillDirect(BSample& sample, const Layout& layout, float* buffer)
{
    FrameSource source(sample, layout.channels);
    // Chunks hold whole columns, so no column is split between two loads: at 100 frames per column
    // a chunk is 655 columns, or 65500 frames.
    const int columnsPerChunk = std::max(1, kReadChunkFrames / layout.samplesPerColumn);
    for (int first = 0; first < layout.columns; first += columnsPerChunk) {
        const int last = std::min(layout.columns, first + columnsPerChunk);
        const auto chunkFrom = static_cast<int>(layout.start + static_cast<std::int64_t>(first) * layout.samplesPerColumn);
        // The last column may be cut short by the end of the sample.
        const auto chunkTo = static_cast<int>(std::min<std::int64_t>(
            layout.frames, layout.start + static_cast<std::int64_t>(last) * layout.samplesPerColumn));
        source.load(chunkFrom, chunkTo);
        for (int i = first; i < last; ++i) {
            const int from = chunkFrom + (i - first) * layout.samplesPerColumn;
            const int to = std::min(chunkTo, from + layout.samplesPerColumn);
            float mergedMin = 1.0f;
            float mergedMax = -1.0f;
            for (int c = 0; c < layout.channels; ++c) {
                // The limits start crossed, so the first frame replaces them. They also bound the
                // far side: if every frame is 1.5, the minimum stays 1.0 and the maximum is
                // clamped to 1.0 below.
                float minimum = 1.0f;
                float maximum = -1.0f;
                const float* p = source.channel(c, from);
                for (int f = 0; f < to - from; ++f) {
                    minimum = std::min(minimum, p[f]);
                    maximum = std::max(maximum, p[f]);
                }
                if (to <= from) {
                    minimum = 0.0f;
                    maximum = 0.0f;
                }
                // Float samples may exceed full scale; the display range is -1..1.
                minimum = std::max(minimum, -1.0f);
                maximum = std::min(maximum, 1.0f);
                // Merging takes the outer envelope of the channels, not their mix: -0.2..0.5 and
                // -0.6..0.1 give -0.6..0.5. A mono sample needs no merging and goes through the
                // other branch.
                if (layout.outChannels == 1 && layout.channels > 1) {
                    mergedMin = std::min(mergedMin, minimum);
                    mergedMax = std::max(mergedMax, maximum);
                } else {
                    putPair(buffer, layout, c, i, minimum, maximum);
                }
            }
            if (layout.outChannels == 1 && layout.channels > 1)
                putPair(buffer, layout, 0, i, mergedMin, mergedMax);
        }
    }
}

void fillFromOverview(const BSampleOverview& overview, const Layout& layout, float* buffer)
{
    const int perPoint = overview.framesPerPoint > 0 ? overview.framesPerPoint : BSampleOverview::kFramesPerPoint;
    // Without points the count is 0, and every channel is drawn flat.
    const int channels = overview.points != nullptr ? std::min(layout.channels, overview.numChannels) : 0;
    for (int i = 0; i < layout.columns; ++i) {
        const std::int64_t from = layout.start + static_cast<std::int64_t>(i) * layout.samplesPerColumn;
        const std::int64_t to = std::min<std::int64_t>(layout.frames, from + layout.samplesPerColumn);
        const auto firstPoint = static_cast<int>(from / perPoint);
        // Takes every point that overlaps the column; to is exclusive, hence to - 1. At 200 frames
        // per column and 128 per point, column 1 covers frames 200 to 399 and reads points 1 to 3,
        // sharing point 1 with column 0. The second limit keeps the index inside an overview
        // shorter than the sample.
        const auto lastPoint = static_cast<int>(std::min<std::int64_t>((to - 1) / perPoint, overview.numPoints - 1));
        int mergedMin = 32767;
        int mergedMax = -32768;
        for (int c = 0; c < layout.channels; ++c) {
            int minimum = 32767;
            int maximum = -32768;
            if (c < channels)
                for (int p = firstPoint; p <= lastPoint; ++p) {
                    // Points are interleaved by the overview's own channel count, which may differ
                    // from the layout's.
                    const BSampleOverview::Point& point =
                        overview.points[static_cast<std::size_t>(p) * overview.numChannels + c];
                    minimum = std::min<int>(minimum, point.minimum);
                    maximum = std::max<int>(maximum, point.maximum);
                }
            // No point covered a frame (a channel the overview lacks): flat.
            if (minimum > maximum)
                minimum = maximum = 0;
            if (layout.outChannels == 1 && layout.channels > 1) {
                mergedMin = std::min(mergedMin, minimum);
                mergedMax = std::max(mergedMax, maximum);
            } else {
                putPair(buffer, layout, c, i, static_cast<float>(minimum) * kOverviewScale,
                        static_cast<float>(maximum) * kOverviewScale);
            }
        }
        if (layout.outChannels == 1 && layout.channels > 1)
            putPair(buffer, layout, 0, i, static_cast<float>(mergedMin) * kOverviewScale,
                    static_cast<float>(mergedMax) * kOverviewScale);
    }
}

} // namespace

// Returns -1 with the buffer and result fields untouched when the request cannot be served, else
// 0, even if the start lies past the end and no column is filled. The buffer needs room for 2 x
// numColumns floats per output channel.
int BEngine::IO_GetWaveFormEx(BGetWaveForm& request)
{
    // Declared before the lock and so released after it, covering the whole use of the sample
    // pointer.
    HoldSamples hold;
    // The kept answer and its key are also read and replaced under this lock, so they stay a
    // matching pair.
    std::lock_guard<platform::RecursiveMutex> lock(critSect);
    BProgram* program = GetProgram(request.programIdx);
    BZone* zone = program != nullptr && request.zoneIdx >= 0 ? program->GetZone(request.zoneIdx) : nullptr;
    BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
    if (sample == nullptr || request.buffer == nullptr || request.numColumns <= 0 || request.startFrame < 0)
        return -1;

    Layout layout;
    layout.start = request.startFrame;
    layout.frames = std::max(sample->numFrames, 0);
    layout.channels = std::max(sample->numChannels, 0);
    layout.outChannels = request.mergeChannels != 0 ? std::min(layout.channels, 1) : layout.channels;
    layout.stride = request.numColumns;
    // A negative value fits the whole sample into the columns, whatever the start frame: 100000
    // frames over 800 columns give 125. A sample of 500 frames gives 0, raised to 1 below, and
    // fills 500 columns.
    const int wanted = request.samplesPerColumn < 0 ? layout.frames / request.numColumns : request.samplesPerColumn;
    layout.samplesPerColumn = std::max(wanted, 1);
    if (layout.start < layout.frames && layout.channels > 0) {
        const std::int64_t remaining = layout.frames - layout.start;
        // Rounded up so that a partial last column counts: 100 remaining frames at 30 per column
        // make 4 columns, the last with 10 frames.
        layout.columns = static_cast<int>(std::min<std::int64_t>(
            request.numColumns, (remaining + layout.samplesPerColumn - 1) / layout.samplesPerColumn));
    }

    const std::size_t pairFloats = 2 * static_cast<std::size_t>(layout.columns);
    const WaveFormCacheKey key{request, sample, layout.frames, layout.channels};
    // The sample pointer and its frame and channel counts must match too, since the same zone
    // index can come to stand for other audio. The size check keeps the copy below inside the kept
    // data.
    const bool cached = waveFormCache.id >= 0 && sameRequest(waveFormCacheKey.request, request) &&
                        waveFormCacheKey.sample == sample && waveFormCacheKey.frames == key.frames &&
                        waveFormCacheKey.channels == key.channels &&
                        waveFormCache.data.size() == pairFloats * layout.outChannels;
    if (cached) {
        // The kept data is packed without the unfilled columns: with 60 of 100 filled, channel 1
        // starts at float 120 there but at float 200 in the buffer.
        for (int c = 0; c < layout.outChannels; ++c)
            std::copy_n(waveFormCache.data.data() + c * pairFloats, pairFloats,
                        request.buffer + 2 * static_cast<std::size_t>(c) * layout.stride);
    } else {
        if (layout.columns > 0) {
            if (layout.samplesPerColumn < kOverviewFromFrames) {
                fillDirect(*sample, layout, request.buffer);
            } else {
                BSampleOverview& overview = sample->overview;
                // Computed at the first wide view and stored in the sample, so later requests find
                // it ready.
                if (overview.points == nullptr || overview.numPoints <= 0) {
                    if (formManager != nullptr)
                        formManager->setWaitCursor();
                    overview.CalcOverview(sample, false);
                    if (formManager != nullptr)
                        formManager->setStandardCursor();
                }
                fillFromOverview(overview, layout, request.buffer);
            }
        }
        waveFormCache.data.resize(pairFloats * layout.outChannels);
        for (int c = 0; c < layout.outChannels; ++c)
            std::copy_n(request.buffer + 2 * static_cast<std::size_t>(c) * layout.stride, pairFloats,
                        waveFormCache.data.data() + c * pairFloats);
        waveFormCache.size = static_cast<std::int32_t>(waveFormCache.data.size());
        // Not negative here, as the zone lookup requires it, so this also marks the kept answer as
        // valid.
        waveFormCache.id = request.zoneIdx;
        waveFormCacheKey = key;
        // The buffer belongs to the caller and may be gone by the next request, so its address is
        // not kept.
        waveFormCacheKey.request.buffer = nullptr;
    }
    // Set on both paths, which tells a caller that passed a negative value the resolution actually
    // used.
    request.samplesPerColumnUsed = layout.samplesPerColumn;
    request.columnsFilled = layout.columns;
    request.channelsFilled = layout.outChannels;
    return 0;
}
