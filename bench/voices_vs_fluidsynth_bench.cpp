// Sustained voices against FluidSynth, the same work in both: the voice scene of VoiceScene.h
// (one render thread, 44.1 kHz, stereo out, N notes on keys 48..72 without the root of one
// looped 16-bit mono sample, one AHDSR on the volume, no filter, no effects) against FluidSynth
// playing the same frames and loop from a SoundFont written here (reverb and chorus off, one
// core), for N = 1, 16, 64, 256 and host blocks of 64 and 512 frames. Lagrange (quality 0) is
// set against FluidSynth's 4-point interpolation, the 9- and 25-tap sinc (qualities 1 and 2)
// against its 7-point one. Beside them, the limit: a hand-written AVX2 four-point Lagrange
// kernel rendering the same voices (int16 in, stereo mix out, constant pitch and gains).
//
// The engines run in turns (one repetition of each, then the next round) and the figures are
// medians over the rounds, so that a busy machine slows all of them alike. Before timing, every
// case is checked once: no non-finite sample, no silent block once sounding, and for one voice
// the pitch of each engine agrees within 0.02 cent.
//
// Prints: the ratio of real-time voices per core, project / FluidSynth, per host block and N;
// then ns per voice-frame and real-time voices per core of every engine, where voices per core
// = N x (block / 44100 s) / (time per block).
// Options: --reps=<rounds> (default 21), --rep-ms=<ms per repetition> (default 40), --no-probe
// (the project without the processor probe: its vector paths stay scalar).

#include "VoiceScene.h"

#include <fluidsynth.h>

#include <dlfcn.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace tessora::bench;

constexpr int kBlocks[] = {64, 512};
constexpr int kVoiceCounts[] = {1, 16, 64, 256};
constexpr double kPitchToleranceCents = 0.02;
constexpr double kPitchCheckSeconds = 2.0;
constexpr double kCheckSeconds = 0.25;

// ---- the SoundFont --------------------------------------------------------------------------

void put8(std::string& s, unsigned v) { s += static_cast<char>(v & 0xFF); }
// Timecents of a time in ms (the SoundFont's envelope times).
int timecents(float ms)
{
    return static_cast<int>(std::lround(1200.0 * std::log2(std::max(ms, 1.0f) / 1000.0)));
}

// One preset, one instrument, one mono sample with the scene's frames and loop, looping
// continuously, its root key overridden with the scene's, and the scene's volume envelope.
std::string SceneSoundFont(const std::vector<std::int16_t>& frames)
{
    std::string info;
    {
        std::string ifil;
        Put16(ifil, 2);
        Put16(ifil, 1);
        info += RiffChunk("ifil", ifil);
        info += RiffChunk("isng", std::string("EMU8000\0", 8));
        info += RiffChunk("INAM", std::string("Voice bench\0", 12));
    }
    std::string smpl;
    for (std::int16_t f : frames)
        Put16(smpl, static_cast<std::uint16_t>(f));
    for (int i = 0; i < 46; ++i) // the zero frames that must follow every sample
        Put16(smpl, 0);

    std::string inst;
    PutName(inst, "Voice bench", 20);
    Put16(inst, 0);
    PutName(inst, "EOI", 20);
    Put16(inst, 1);

    std::string igen;
    int generators = 0;
    auto gen = [&](unsigned op, unsigned amount) {
        Put16(igen, op);
        Put16(igen, amount & 0xFFFF);
        ++generators;
    };
    gen(43, static_cast<unsigned>(kSceneLowKey) | (static_cast<unsigned>(kSceneHighKey) << 8)); // keyRange first
    gen(34, static_cast<unsigned>(timecents(kSceneAttackMs)));
    gen(35, static_cast<unsigned>(timecents(kSceneHoldMs)));
    gen(36, static_cast<unsigned>(timecents(kSceneDecayMs)));
    gen(37, static_cast<unsigned>(std::lround(-200.0 * std::log10(kSceneSustain)))); // centibels down
    gen(38, static_cast<unsigned>(timecents(kSceneReleaseMs)));
    gen(54, 1);                                          // sampleModes: loop continuously
    gen(58, static_cast<unsigned>(kSceneRootKey));       // overridingRootKey
    gen(53, 0);                                          // sampleID last
    Put16(igen, 0);
    Put16(igen, 0);

    std::string ibag;
    Put16(ibag, 0);
    Put16(ibag, 0);
    Put16(ibag, static_cast<unsigned>(generators));
    Put16(ibag, 0);

    std::string shdr;
    PutName(shdr, "Voice bench tone", 20);
    Put32(shdr, 0);
    Put32(shdr, static_cast<unsigned>(frames.size()));
    Put32(shdr, kSceneLoopStart);
    Put32(shdr, kSceneLoopEnd);
    Put32(shdr, kSceneRate);
    put8(shdr, kSceneRootKey);
    put8(shdr, 0);      // pitch correction
    Put16(shdr, 0); // link
    Put16(shdr, 1); // mono
    PutName(shdr, "EOS", 20);
    shdr.append(26, '\0');

    return SoundFontOnePreset("Voice bench", info, smpl, inst, ibag, igen, shdr);
}

// ---- the engines ----------------------------------------------------------------------------

// What the timing and the checks see of an engine: one host block, and the output.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void RenderBlock() = 0;
    virtual const float* Left() const = 0;
    virtual const float* Right() const = 0;
};

class ProjectRenderer final : public Renderer {
public:
    explicit ProjectRenderer(const VoiceSceneConfig& config) : scene(config) {}
    void RenderBlock() override { scene.RenderBlock(); }
    const float* Left() const override { return scene.Left(); }
    const float* Right() const override { return scene.Right(); }
    VoiceScene scene;
};

// FluidSynth with the scene's notes from the SoundFont.
class FluidRenderer final : public Renderer {
public:
    FluidRenderer(const std::string& soundFont, int voices, int block, int interpolation)
        : m_block(block), m_left(static_cast<std::size_t>(block)), m_right(static_cast<std::size_t>(block))
    {
        m_settings = new_fluid_settings();
        if (m_settings == nullptr) {
            m_error = "no FluidSynth settings";
            return;
        }
        fluid_settings_setint(m_settings, "synth.reverb.active", 0);
        fluid_settings_setint(m_settings, "synth.chorus.active", 0);
        fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        fluid_settings_setnum(m_settings, "synth.sample-rate", kSceneRate);
        fluid_settings_setint(m_settings, "synth.polyphony", 2 * kSceneMaxVoices);
        m_synth = new_fluid_synth(m_settings);
        if (m_synth == nullptr) {
            m_error = "no FluidSynth synth";
            return;
        }
        const int font = fluid_synth_sfload(m_synth, soundFont.c_str(), 1);
        if (font == FLUID_FAILED) {
            m_error = "FluidSynth did not load the SoundFont";
            return;
        }
        // Every channel plays the one preset, the drum channel (10) too.
        for (int c = 0; c < fluid_synth_count_midi_channels(m_synth); ++c) {
            fluid_synth_set_channel_type(m_synth, c, CHANNEL_TYPE_MELODIC);
            fluid_synth_program_select(m_synth, c, font, 0, 0);
        }
        fluid_synth_set_interp_method(m_synth, -1, interpolation);
        for (int i = 0; i < voices; ++i)
            fluid_synth_noteon(m_synth, SceneNoteChannel(i), SceneNoteKey(i), kSceneVelocity);
        const int warmUp = static_cast<int>(std::ceil(kSceneWarmUpMs * kSceneRate / 1000.0 / block));
        for (int b = 0; b < warmUp; ++b)
            RenderBlock();
        if (fluid_synth_get_active_voice_count(m_synth) != voices)
            m_error = "not every FluidSynth note sounds";
    }
    ~FluidRenderer() override
    {
        if (m_synth != nullptr)
            delete_fluid_synth(m_synth);
        if (m_settings != nullptr)
            delete_fluid_settings(m_settings);
    }
    FluidRenderer(const FluidRenderer&) = delete;
    FluidRenderer& operator=(const FluidRenderer&) = delete;

    const char* Error() const { return m_error; }
    void RenderBlock() override
    {
        fluid_synth_write_float(m_synth, m_block, m_left.data(), 0, 1, m_right.data(), 0, 1);
    }
    const float* Left() const override { return m_left.data(); }
    const float* Right() const override { return m_right.data(); }

private:
    int m_block;
    std::vector<float> m_left, m_right;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    const char* m_error = nullptr;
};

// The limit: each voice reads the int16 sample directly (a copy of the loop start after the
// loop end, so that no window needs mapping), four-point Lagrange as the project's formula,
// eight output frames at a time, mixed with constant gains into the stereo output.
class LimitRenderer final : public Renderer {
public:
    LimitRenderer(int voices, int block)
        : m_block(block), m_left(static_cast<std::size_t>(block)), m_right(static_cast<std::size_t>(block))
    {
        const std::vector<std::int16_t> frames = SceneWaveform();
        m_data.assign(frames.begin(), frames.begin() + kSceneLoopEnd);
        for (int i = 0; i < kPad; ++i)
            m_data.push_back(frames[static_cast<std::size_t>(kSceneLoopStart + i)]);
        m_avx2 = __builtin_cpu_supports("avx2");
        const float gain = kSceneSustain * 0.5f / 32768.0f; // group volume 0.5 at the sustain level
        for (int i = 0; i < voices; ++i) {
            Voice v;
            v.step = SceneRatio(SceneNoteKey(i));
            v.pos = kSceneLoopStart + 0.37 * i; // inside the loop, as the warmed-up voices are
            v.left = v.right = gain;
            m_voices.push_back(v);
        }
    }
    bool Avx2() const { return m_avx2; }
    void RenderBlock() override
    {
        std::fill(m_left.begin(), m_left.end(), 0.0f);
        std::fill(m_right.begin(), m_right.end(), 0.0f);
        for (Voice& v : m_voices) {
            if (m_avx2)
                mixAvx2(v);
            else
                mixScalar(v);
        }
    }
    const float* Left() const override { return m_left.data(); }
    const float* Right() const override { return m_right.data(); }

private:
    // Frames after the loop end that the widest window of eight outputs reaches (ratio <= 2).
    static constexpr int kPad = 32;
    static constexpr double kLoopLength = kSceneLoopEnd - kSceneLoopStart;

    struct Voice {
        double pos = 0.0;
        double step = 1.0;
        float left = 0.0f;
        float right = 0.0f;
    };

    __attribute__((target("avx2"))) void mixAvx2(Voice& v)
    {
        const std::int16_t* data = m_data.data();
        const __m256 lanes = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
        const __m256 step = _mm256_set1_ps(static_cast<float>(v.step));
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 two = _mm256_set1_ps(2.0f);
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 sixth = _mm256_set1_ps(0.16666667f);
        const __m256 gainL = _mm256_set1_ps(v.left);
        const __m256 gainR = _mm256_set1_ps(v.right);
        const double advance = 8.0 * v.step;
        double pos = v.pos;
        for (int i = 0; i < m_block; i += 8) {
            const int n0 = static_cast<int>(pos);
            const __m256 t = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(pos - n0)), _mm256_mul_ps(lanes, step));
            const __m256 whole = _mm256_floor_ps(t);
            const __m256 x = _mm256_sub_ps(t, whole);
            const __m256i n = _mm256_add_epi32(_mm256_set1_epi32(n0), _mm256_cvttps_epi32(whole));
            // 32 bits at s[n-1] hold a (low) and b (high); at s[n+1], c and d.
            const __m256i ab = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data),
                                                      _mm256_sub_epi32(n, _mm256_set1_epi32(1)), 2);
            const __m256i cd = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data),
                                                      _mm256_add_epi32(n, _mm256_set1_epi32(1)), 2);
            const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(ab, 16), 16));
            const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(ab, 16));
            const __m256 c = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(cd, 16), 16));
            const __m256 d = _mm256_cvtepi32_ps(_mm256_srai_epi32(cd, 16));
            const __m256 xp1 = _mm256_add_ps(x, one);
            const __m256 xm1 = _mm256_sub_ps(x, one);
            const __m256 xm2 = _mm256_sub_ps(x, two);
            const __m256 inner = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(b, xp1), xm1),
                                               _mm256_mul_ps(_mm256_mul_ps(c, xp1), x));
            const __m256 outer =
                _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(d, xp1), x), xm1),
                              _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(a, x), xm1), xm2));
            const __m256 y =
                _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(xm2, inner), half), _mm256_mul_ps(outer, sixth));
            _mm256_storeu_ps(&m_left[static_cast<std::size_t>(i)],
                             _mm256_add_ps(_mm256_loadu_ps(&m_left[static_cast<std::size_t>(i)]),
                                           _mm256_mul_ps(y, gainL)));
            _mm256_storeu_ps(&m_right[static_cast<std::size_t>(i)],
                             _mm256_add_ps(_mm256_loadu_ps(&m_right[static_cast<std::size_t>(i)]),
                                           _mm256_mul_ps(y, gainR)));
            pos += advance;
            if (pos >= kSceneLoopEnd)
                pos -= kLoopLength;
        }
        v.pos = pos;
    }

    void mixScalar(Voice& v)
    {
        const std::int16_t* data = m_data.data();
        double pos = v.pos;
        for (int i = 0; i < m_block; ++i) {
            const int n = static_cast<int>(pos);
            const float x = static_cast<float>(pos - n);
            const float a = data[n - 1], b = data[n], c = data[n + 1], d = data[n + 2];
            const float y = (x - 2) * (b * (x + 1) * (x - 1) - c * (x + 1) * x) * 0.5f +
                            (d * (x + 1) * x * (x - 1) - a * x * (x - 1) * (x - 2)) * 0.16666667f;
            m_left[static_cast<std::size_t>(i)] += y * v.left;
            m_right[static_cast<std::size_t>(i)] += y * v.right;
            pos += v.step;
            if (pos >= kSceneLoopEnd)
                pos -= kLoopLength;
        }
        v.pos = pos;
    }

    int m_block;
    std::vector<float> m_left, m_right;
    std::vector<std::int16_t> m_data;
    std::vector<Voice> m_voices;
    bool m_avx2 = false;
};

// ---- checks -----------------------------------------------------------------------------------

struct Heard {
    bool finite = true;
    bool noDropout = true;
    double hz = 0.0;
};

// The phase of the partial at f over a Hann-windowed stretch of x.
double phaseAt(const std::vector<float>& x, std::size_t from, std::size_t count, double f)
{
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count));
        const double t = static_cast<double>(from + i) / kSceneRate;
        sum += w * x[from + i] * std::polar(1.0, -2.0 * std::numbers::pi * f * t);
    }
    return std::arg(sum);
}

// The frequency of the partial near `nominal`: how far its phase moves between the two halves.
double estimateHz(const std::vector<float>& x, double nominal)
{
    const std::size_t half = x.size() / 2;
    double f = nominal;
    for (int pass = 0; pass < 2; ++pass) {
        double d = phaseAt(x, half, half, f) - phaseAt(x, 0, half, f);
        d = std::remainder(d, 2.0 * std::numbers::pi);
        f += d * kSceneRate / (2.0 * std::numbers::pi * static_cast<double>(half));
    }
    return f;
}

// Renders `seconds` (untimed): every sample finite, no block silent; the pitch of the key's
// fundamental when asked.
Heard listen(Renderer& r, int block, double seconds, int pitchKey)
{
    Heard heard;
    const int blocks = static_cast<int>(std::ceil(seconds * kSceneRate / block));
    std::vector<float> left;
    left.reserve(static_cast<std::size_t>(blocks) * block);
    for (int b = 0; b < blocks; ++b) {
        r.RenderBlock();
        bool sounding = false;
        for (const float* channel : {r.Left(), r.Right()})
            for (int i = 0; i < block; ++i) {
                heard.finite = heard.finite && std::isfinite(channel[i]);
                sounding = sounding || channel[i] != 0.0f;
            }
        heard.noDropout = heard.noDropout && sounding;
        left.insert(left.end(), r.Left(), r.Left() + block);
    }
    if (pitchKey >= 0)
        heard.hz = estimateHz(left, static_cast<double>(kSceneRate) / kScenePeriod * SceneRatio(pitchKey));
    return heard;
}

double cents(double a, double b) { return 1200.0 * std::log2(a / b); }

// ---- timing -----------------------------------------------------------------------------------

double nsOf(Renderer& r, int blocks)
{
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
        r.RenderBlock();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The engines of one case, in the order of a round.
enum Engine { kQ0, kFS4, kQ1, kFS7a, kQ2, kFS7b, kLimit, kNumEngines };
const char* const kEngineNames[kNumEngines] = {"project Lagrange",
                                               "FluidSynth 4-point",
                                               "project 9-tap sinc",
                                               "FluidSynth 7-point (beside 9-tap)",
                                               "project 25-tap sinc",
                                               "FluidSynth 7-point (beside 25-tap)",
                                               "AVX2 Lagrange limit"};

struct Result {
    double nsPerBlock[kNumEngines] = {};
    bool ok = false;
};

double nsPerVoiceFrame(const Result& r, int e, int voices, int block)
{
    return r.nsPerBlock[e] / (static_cast<double>(voices) * block);
}
double voicesPerCore(const Result& r, int e, int voices, int block)
{
    return voices * (static_cast<double>(block) / kSceneRate) / (r.nsPerBlock[e] * 1e-9);
}

struct Options {
    int reps = 21;
    double repMs = 40.0;
    bool probe = true;
};

bool checkCase(const char* pair, Renderer& project, Renderer& fluid, Renderer* limit, int voices, int block)
{
    const int key = voices == 1 ? SceneNoteKey(0) : -1;
    const double seconds = voices == 1 ? kPitchCheckSeconds : kCheckSeconds;
    const Heard a = listen(project, block, seconds, key);
    const Heard b = listen(fluid, block, seconds, key);
    bool ok = a.finite && b.finite && a.noDropout && b.noDropout;
    std::printf("check block %3d N %3d %-28s finite %s/%s, no dropout %s/%s", block, voices, pair,
                a.finite ? "yes" : "NO", b.finite ? "yes" : "NO", a.noDropout ? "yes" : "NO",
                b.noDropout ? "yes" : "NO");
    if (voices == 1) {
        const double expected = static_cast<double>(kSceneRate) / kScenePeriod * SceneRatio(key);
        const double diff = cents(a.hz, b.hz);
        const bool pitchOk = std::fabs(diff) <= kPitchToleranceCents;
        ok = ok && pitchOk;
        std::printf(", pitch %.5f / %.5f Hz (expected %.5f), %+.5f cent %s", a.hz, b.hz, expected, diff,
                    pitchOk ? "ok" : "DIFFERS");
        if (limit != nullptr) {
            const Heard c = listen(*limit, block, seconds, key);
            std::printf(", limit kernel %+.5f cent", cents(c.hz, expected));
        }
    }
    std::printf("\n");
    return ok;
}

Result runCase(const std::string& soundFont, int voices, int block, const Options& options)
{
    Result result;
    std::vector<std::unique_ptr<ProjectRenderer>> project;
    for (int q = 0; q < 3; ++q) {
        VoiceSceneConfig config;
        config.voices = voices;
        config.blockFrames = block;
        config.quality = q;
        config.envelope = true;
        config.probeProcessor = options.probe;
        project.push_back(std::make_unique<ProjectRenderer>(config));
        if (const char* error = project.back()->scene.Error()) {
            std::printf("block %d N %d quality %d: %s\n", block, voices, q, error);
            return result;
        }
    }
    std::unique_ptr<FluidRenderer> fluid[3] = {
        std::make_unique<FluidRenderer>(soundFont, voices, block, FLUID_INTERP_4THORDER),
        std::make_unique<FluidRenderer>(soundFont, voices, block, FLUID_INTERP_7THORDER),
        std::make_unique<FluidRenderer>(soundFont, voices, block, FLUID_INTERP_7THORDER)};
    for (auto& f : fluid)
        if (const char* error = f->Error()) {
            std::printf("block %d N %d: %s\n", block, voices, error);
            return result;
        }
    LimitRenderer limit(voices, block);

    bool ok = checkCase("Lagrange / 4-point", *project[0], *fluid[0], &limit, voices, block);
    ok = checkCase("9-tap sinc / 7-point", *project[1], *fluid[1], nullptr, voices, block) && ok;
    ok = checkCase("25-tap sinc / 7-point", *project[2], *fluid[2], nullptr, voices, block) && ok;

    Renderer* engines[kNumEngines] = {project[0].get(), fluid[0].get(), project[1].get(), fluid[1].get(),
                                      project[2].get(), fluid[2].get(), &limit};
    // Blocks per repetition, from a short first measurement.
    int blocksPerRep[kNumEngines];
    for (int e = 0; e < kNumEngines; ++e) {
        const double each = nsOf(*engines[e], 4) / 4.0;
        blocksPerRep[e] = std::max(1, static_cast<int>(options.repMs * 1e6 / std::max(each, 1.0)));
    }
    std::vector<double> times[kNumEngines];
    for (int round = 0; round < options.reps; ++round)
        for (int e = 0; e < kNumEngines; ++e)
            times[e].push_back(nsOf(*engines[e], blocksPerRep[e]) / blocksPerRep[e]);
    for (int e = 0; e < kNumEngines; ++e)
        result.nsPerBlock[e] = median(times[e]);
    result.ok = ok;
    return result;
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--reps=", 7) == 0)
            options.reps = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--rep-ms=", 9) == 0)
            options.repMs = std::max(0.1, std::atof(argv[i] + 9));
        else if (std::strcmp(argv[i], "--no-probe") == 0)
            options.probe = false;
        else
            std::printf("unknown option %s (options: --reps=<rounds> --rep-ms=<ms> --no-probe)\n", argv[i]);
    }
    return options;
}

void printRatioTable(const char* title, const Result (&results)[2][4], int project, int fluid)
{
    std::printf("\n%s\n", title);
    std::printf("| host block |");
    for (int voices : kVoiceCounts)
        std::printf(" N = %d |", voices);
    std::printf("\n|---|---|---|---|---|\n");
    for (int b = 0; b < 2; ++b) {
        std::printf("| %d frames |", kBlocks[b]);
        for (int n = 0; n < 4; ++n) {
            const Result& r = results[b][n];
            std::printf(" %.2f |", r.nsPerBlock[fluid] / r.nsPerBlock[project]);
        }
        std::printf("\n");
    }
}

} // namespace

// A main of its own, so the shared benchmark main is not taken from its library: one run prints
// the tables. The scene runs the processor probe unless --no-probe.
int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    // FluidSynth loads sample data in OpenMP teams, whose threads then spin beside the timed
    // one; its rendering with synth.cpu-cores 1 is single-threaded. One thread, no team.
    if (auto* setThreads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        setThreads(1);
    // FluidSynth's own messages stay quiet; its errors still show.
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);

    SceneTempDir dir;
    const auto soundFont = dir.write("scene.sf2", SceneSoundFont(SceneWaveform()));
    if (soundFont.empty()) {
        std::printf("the SoundFont could not be written\n");
        return 1;
    }
    std::printf("FluidSynth %s; project vs FluidSynth, one core, 44.1 kHz, stereo; %d rounds of %.0f ms per engine\n",
                fluid_version_str(), options.reps, options.repMs);
    std::printf("limit kernel: %s; project: %s\n", __builtin_cpu_supports("avx2") ? "AVX2" : "scalar (no AVX2 here)",
                options.probe ? "processor probe run" : "no processor probe (scalar paths)");

    Result results[2][4];
    bool ok = true;
    for (int b = 0; b < 2; ++b)
        for (int n = 0; n < 4; ++n) {
            results[b][n] = runCase(soundFont.string(), kVoiceCounts[n], kBlocks[b], options);
            ok = ok && results[b][n].ok;
        }

    printRatioTable("Real-time voices per core, project / FluidSynth: Lagrange (quality 0) vs 4-point", results, kQ0,
                    kFS4);
    printRatioTable("Real-time voices per core, project / FluidSynth: 9-tap sinc (quality 1) vs 7-point", results,
                    kQ1, kFS7a);
    printRatioTable("Real-time voices per core, project / FluidSynth: 25-tap sinc (quality 2) vs 7-point", results,
                    kQ2, kFS7b);

    std::printf("\nns per voice-frame / real-time voices per core (medians)\n");
    std::printf("| engine | block |");
    for (int voices : kVoiceCounts)
        std::printf(" N = %d |", voices);
    std::printf("\n|---|---|---|---|---|---|\n");
    for (int e = 0; e < kNumEngines; ++e)
        for (int b = 0; b < 2; ++b) {
            std::printf("| %s | %d |", kEngineNames[e], kBlocks[b]);
            for (int n = 0; n < 4; ++n) {
                const Result& r = results[b][n];
                std::printf(" %.2f ns / %.0f |", nsPerVoiceFrame(r, e, kVoiceCounts[n], kBlocks[b]),
                            voicesPerCore(r, e, kVoiceCounts[n], kBlocks[b]));
            }
            std::printf("\n");
        }
    std::printf("\noutputs alike (finite, no dropout, pitch within %.2f cent): %s\n", kPitchToleranceCents,
                ok ? "yes" : "NO");
    return ok ? 0 : 1;
}
