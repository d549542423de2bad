// The slices of a zone: transient detection over the RMS envelope, the fixed rhythmic grid, the
// locked-slice backup, the prepared list that playback reads and the export as a MIDI file.
// Everything here runs on the engine's editing thread; only the exchange of the prepared record
// reaches data that voices read, and it runs between audio blocks.

#include "Engine/Model/BZone.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BString.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleRMSCache.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "gp/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int kRMSWindow = 240;
constexpr float kRMSHighPassHz = 2000.0f;
constexpr int kMeanSpan = 800;
constexpr int kMinHoldFrames = 100;
constexpr int kMaxHoldFrames = 20000;
// The leading 0 and 255 onsets; the end of the sample may follow.
constexpr int kMaxOnsetEntries = 256;
constexpr int kMaxDetectedEntries = kMaxOnsetEntries + 1;

constexpr int kTicksPerQuarter = 960;
// Largest delta time a four-byte variable-length quantity holds.
constexpr std::int64_t kMaxDelta = 0x0FFFFFFF;

std::int32_t clampToInt32(double v) noexcept
{
    if (!(v > std::numeric_limits<std::int32_t>::min()))
        return std::isnan(v) ? 0 : std::numeric_limits<std::int32_t>::min();
    if (v >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(v));
}

// Bytes of a standard MIDI file in the making.
class MidiBytes {
public:
    void u8(unsigned v) { m_bytes.push_back(static_cast<std::uint8_t>(v & 0xFF)); }
    void u16(unsigned v)
    {
        u8(v >> 8);
        u8(v);
    }
    void u32(std::uint32_t v)
    {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void text(const char* s, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            u8(static_cast<unsigned char>(s[i]));
    }
    // Delta times never run backwards: a negative one (two slices on one tick) is written as 0.
    void delta(std::int64_t ticks)
    {
        std::uint32_t v = static_cast<std::uint32_t>(std::clamp<std::int64_t>(ticks, 0, kMaxDelta));
        std::uint8_t groups[4];
        int count = 0;
        do {
            groups[count++] = static_cast<std::uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (count > 1)
            u8(groups[--count] | 0x80);
        u8(groups[0]);
    }
    std::size_t size() const noexcept { return m_bytes.size(); }
    void patchU32(std::size_t at, std::uint32_t v)
    {
        OV::GP::ByteOrder::storeBE32(m_bytes.data() + at, v);
    }
    const std::uint8_t* data() const noexcept { return m_bytes.data(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

constexpr unsigned fourCC(const char (&c)[5]) noexcept
{
    return (static_cast<unsigned>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(c[3]));
}

} // namespace

int BZone::FindSlices(float sensitivity, float minSliceMs)
{
    if (sample == nullptr) {
        sampleInfo.SetSliceList(0, nullptr, 0);
        return 0;
    }
    slicerSens = sensitivity;
    const double threshold = std::exp((1.0 - sensitivity) * 4.8520303); // 128^(1 - sensitivity)

    BSampleRMSCache& cache = BSample::rmsCache;
    cache.Update(sample, kRMSWindow, kRMSHighPassHz);
    if (!cache.HasValues())
        return 0;
    const float* q = cache.GetValues();
    const int n = cache.GetNumFrames();
    const int numValues = cache.GetNumValues();

    sampleInfo.ClearRecord();

    const double holdFrames = std::trunc(sample->sampleRate * static_cast<double>(minSliceMs) * 0.001);
    const int hold = std::isnan(holdFrames)
                         ? kMinHoldFrames
                         : static_cast<int>(std::clamp(holdFrames, double(kMinHoldFrames), double(kMaxHoldFrames)));

    std::int32_t onsets[kMaxDetectedEntries];
    int count = 0;
    onsets[count++] = 0;

    // The scan reads q(i + 1); it stops before the uncomputed tail even when the end marker
    // lies beyond the sample's end.
    const int first = std::max(sampleStart, 0);
    const std::int64_t limit = std::min<std::int64_t>(static_cast<std::int64_t>(n) + sampleEnd - kRMSWindow, numValues);
    double meanSum = 1e-6;
    int meanCount = 0;
    int holdLeft = 0;
    for (std::int64_t i = first; i + 1 < limit; ++i) {
        meanSum += q[i + 1];
        if (meanCount < kMeanSpan)
            ++meanCount;
        else
            meanSum -= q[i + 1 - kMeanSpan];
        const double mean = meanSum / meanCount;
        const double t = q[i + 1];
        const double o = q[i];
        if (holdLeft == 0 && (t - o) / mean * 40.0 > threshold) {
            // Onsets within the first window sit on the envelope's own attack: not recorded,
            // but they still start the hold.
            if (i >= kRMSWindow)
                onsets[count++] = static_cast<std::int32_t>(i + 1);
            holdLeft = hold;
            if (count >= kMaxOnsetEntries)
                break;
        }
        if (holdLeft > 0)
            --holdLeft;
    }

    if (onsets[count - 1] > n)
        onsets[count - 1] = n;
    else if (onsets[count - 1] < n)
        onsets[count++] = n;

    BSliceEntry entries[kMaxDetectedEntries];
    for (int k = 0; k < count; ++k)
        entries[k] = BSliceEntry{onsets[k], static_cast<float>(onsets[k]), 0};
    if (!sampleInfo.SetSliceList(n, entries, count))
        return 0;
    return count;
}

int BZone::FindSlicesFixed()
{
    if (sample == nullptr) {
        sampleInfo.ClearSlices();
        return 0;
    }
    std::int32_t anchor = 0;
    for (int k = 0; k < sampleInfo.GetNumSlices(); ++k) {
        const BSliceEntry* e = sampleInfo.GetSlice(k);
        if ((e->flags & BSampleInfo::kSliceGridAnchor) != 0) {
            anchor = e->position;
            break;
        }
    }
    sampleInfo.ClearRecord();

    const std::int32_t n = sample->numFrames;
    const double tempo = GetEffectiveRefTempo(false);
    const double step = sample->sampleRate * (fixedUnitNum * (240.0 / tempo) / fixedUnitDenom);
    auto entryAt = [anchor](std::int64_t p) {
        const auto pos = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(anchor + p, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
        return BSliceEntry{pos, static_cast<float>(pos), 0};
    };

    // A step that is not a positive finite number (tempo 0, unit 0) never reaches the end: the
    // whole sample becomes one slice.
    if (!(step > 0.0) || !std::isfinite(step)) {
        const BSliceEntry whole[2] = {entryAt(0), entryAt(n)};
        sampleInfo.SetSliceList(n, whole, n > 0 ? 2 : 1);
        return 0;
    }

    // Count first with the same arithmetic, so the list is allocated once; a step so small that
    // the list would not fit its block leaves an empty list.
    constexpr std::int64_t kMaxEntries = (std::numeric_limits<std::int32_t>::max() - BSampleInfo::kSliceHeaderBytes) /
                                         static_cast<std::int64_t>(sizeof(BSliceEntry));
    std::int64_t count = 0;
    double a = 0.0;
    for (;;) {
        ++count;
        if (std::min<double>(std::trunc(a), n) >= n || count > kMaxEntries)
            break;
        a += step;
    }
    if (count > kMaxEntries || !sampleInfo.SetSliceList(n, nullptr, static_cast<int>(count))) {
        sampleInfo.SetSliceList(n, nullptr, 0);
        return 0;
    }
    a = 0.0;
    for (int k = 0; k < count; ++k) {
        const auto p = static_cast<std::int64_t>(std::min<double>(std::trunc(a), n));
        *sampleInfo.GetSlice(k) = entryAt(p);
        a += step;
    }
    return 0;
}

void BZone::BackupLockedSlices(BSampleInfo& scratch) const
{
    scratch.ClearRecord();
    const int count = sampleInfo.GetNumSlices();
    int locked = 0;
    for (int k = 0; k < count; ++k)
        if ((sampleInfo.GetSlice(k)->flags & BSampleInfo::kSliceLocked) != 0)
            ++locked;
    if (locked == 0)
        return;
    // The header keeps the zone list's entry count where a list keeps its covered length.
    if (!scratch.SetSliceList(count, nullptr, locked))
        return;
    int out = 0;
    for (int k = 0; k < count; ++k) {
        const BSliceEntry* e = sampleInfo.GetSlice(k);
        if ((e->flags & BSampleInfo::kSliceLocked) != 0)
            *scratch.GetSlice(out++) = *e;
    }
}

void BZone::PrepareSlices(bool immediately)
{
    if (!sampleInfo.HasSliceList() || sample == nullptr || gridMode == gridModeNone)
        return;
    const std::int32_t n = sample->numFrames;

    if (gridMode == gridModeFixed) {
        bool anchored = false;
        for (int k = 0; k < sampleInfo.GetNumSlices() && !anchored; ++k)
            anchored = (sampleInfo.GetSlice(k)->flags & BSampleInfo::kSliceGridAnchor) != 0;
        if (!anchored)
            if (BSliceEntry* e = sampleInfo.GetSlice(0))
                e->flags |= BSampleInfo::kSliceGridAnchor;
    }

    BSampleInfo prepared(sampleInfo);
    prepared.MergeInfoItem(sampleStart);
    prepared.MergeInfoItem(n + sampleEnd);
    for (int l = 0; l < BLoopSet::kNumLoops; ++l) {
        BLoop& loop = loops.loops[l];
        if (loop.GetLoopMode() < BLoop::eLoopUntilEnd)
            continue;
        if (static_cast<std::int64_t>(loop.loopStart) + loop.loopLength > n)
            loop.loopLength = n - loop.loopStart;
        prepared.MergeInfoItem(loop.loopStart);
        prepared.MergeInfoItem(loop.loopStart + loop.loopLength);
    }
    prepared.SetLoops(loops);

    RunSyncedJob(immediately ? nullptr : engine, [this, &prepared] { preparedSampleInfo.Exchange(prepared); });
    // `prepared` now holds the previous list and frees it here, off the audio thread.
}

double BZone::ExportSliceListAsMIDIFile(const BFileName& fileName, const BString& trackName,
                                        ov::array_ref<const std::uint16_t> notes, int timeSigNum, int timeSigDenom,
                                        float noteGapMs, double tempo) const
{
    if (sample == nullptr || !sampleInfo.HasSliceList() || sample->sampleRate <= 0 || timeSigNum <= 0 ||
        timeSigDenom <= 0)
        return 0.0;
    const int count = sampleInfo.GetNumSlices();
    const int numNotes = std::max(count - 1, 0);
    if (notes.size() < static_cast<std::size_t>(numNotes))
        return 0.0;
    const double R = sample->sampleRate;

    double Q = tempo;
    if (Q == 0.0) {
        BEnrichedSampleMetaInfo meta;
        if (sample->CheckForEnrichedSampleMetaInfo(meta) && meta.hasTempo)
            Q = meta.tempo;
    }
    if (Q == 0.0) {
        const double played = static_cast<double>(sample->numFrames) - sampleStart + sampleEnd;
        Q = timeSigNum / (timeSigDenom * 0.25) / (played / (R / 1000.0) / 60000.0);
    }
    // A reference tempo of 0 would make every tick endless; the file tempo serves then.
    const double refTempo = GetEffectiveRefTempo(false);
    const double Qt = refTempo > 0.0 && std::isfinite(refTempo) ? refTempo : Q;
    if (!(Qt > 0.0) || !std::isfinite(Qt))
        return 0.0;
    if (!(Q > 0.0) || !std::isfinite(Q))
        Q = Qt;

    const double tickMs = (60.0 / Qt) * 1000.0 / kTicksPerQuarter;
    const std::int64_t gap = clampToInt32(noteGapMs / tickMs + 0.5);

    MidiBytes out;
    out.text("MThd", 4);
    out.u32(6);
    out.u16(0);
    out.u16(1);
    out.u16(kTicksPerQuarter);
    out.text("MTrk", 4);
    const std::size_t lengthAt = out.size();
    out.u32(0);
    const std::size_t trackStart = out.size();

    const std::size_t nameLength = trackName.c_str() != nullptr ? static_cast<std::size_t>(trackName.Length()) : 0;
    out.delta(0);
    out.u8(0xFF);
    out.u8(0x03);
    out.u8(static_cast<unsigned>(nameLength % 256));
    out.text(trackName.c_str(), nameLength % 256);

    const auto usPerQuarter = static_cast<std::uint32_t>(std::clamp(std::trunc(60.0 / Q * 1000000.0), 1.0, 16777215.0));
    out.delta(0);
    out.u8(0xFF);
    out.u8(0x51);
    out.u8(0x03);
    out.u8(usPerQuarter >> 16);
    out.u8(usPerQuarter >> 8);
    out.u8(usPerQuarter);

    out.delta(0);
    out.u8(0xFF);
    out.u8(0x58);
    out.u8(0x04);
    out.u8(static_cast<unsigned>(timeSigNum));
    out.u8(static_cast<unsigned>(static_cast<int>(std::log(static_cast<float>(timeSigDenom)) / 0.6931472f)));
    out.u8(24);
    out.u8(8);

    std::int64_t previousEnd = 0;
    std::int64_t previousOff = 0; // o of the previous slice
    std::int64_t lastOffDelta = 0;
    for (int j = 0; j < numNotes; ++j) {
        const unsigned note = notes[static_cast<std::size_t>(j)] & 0xFF;
        const std::int64_t end = clampToInt32(sampleInfo.GetSlice(j + 1)->positionF * 1000.0 / R / tickMs);
        const std::int64_t duration = end - previousEnd;
        const std::int64_t off = duration > gap ? gap : duration - 1;
        out.delta(previousOff);
        out.u8(0x90);
        out.u8(note);
        out.u8(0x7F);
        lastOffDelta = duration - off;
        out.delta(lastOffDelta);
        out.u8(0x80);
        out.u8(note);
        out.u8(0x00);
        previousEnd = end;
        previousOff = off;
    }
    out.delta(lastOffDelta);
    out.u8(0xFF);
    out.u8(0x2F);
    out.u8(0x00);
    out.patchU32(lengthAt, static_cast<std::uint32_t>(out.size() - trackStart));

    const bool existed = BFile::PathExists(fileName);
    BFile file;
    if (file.Open(fileName, true, true, fourCC("Midi")) != BFile::kOk || !file.IsOpen())
        return 0.0;
    const bool written = file.Write(out.data(), static_cast<unsigned>(out.size())) == static_cast<int>(out.size());
    const bool closed = file.Close() == 0;
    if (!written || !closed) {
        // A partial file would read as a broken song; only a file this export made is removed.
        if (!existed)
            BFile::RemoveFile(fileName);
        return 0.0;
    }
    return Qt;
}
