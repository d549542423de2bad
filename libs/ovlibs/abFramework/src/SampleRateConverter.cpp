#include "abFramework/SampleRateConverter.h"

#include "SampleRateConverterInternal.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace OV::AB {

uint32_t SampleRateConverter::s_uInstances = 0;
float* SampleRateConverter::s_pfZeroBuffer = nullptr;

namespace {

// Converters may be made by owners on different threads; the count and the shared silence change
// together.
std::mutex& instanceLock()
{
    static std::mutex lock;
    return lock;
}

// Rows of the three kernels, |x|^0 first.
constexpr float kQuality0Rows[] = {
    1.0f, 0.0f, -2.5f, 1.5f,
    2.0f, -4.0f, 2.5f, -0.5f,
};
constexpr float kQuality1Rows[] = {
    1.0f, 0.0f, -7.0f / 3.0f, 4.0f / 3.0f,
    2.5f, -59.0f / 12.0f, 3.0f, -7.0f / 12.0f,
    -1.5f, 1.75f, -2.0f / 3.0f, 1.0f / 12.0f,
};
constexpr float kQuality2Rows[] = {
    1.0f, 0.0f, -1.87302399f, -0.0835108012f, 1.57484603f, -0.618311226f,
    0.451441675f, 3.10433793f, -8.84603691f, 7.73408079f, -2.81585836f, 0.372034907f,
    9.00938606f, -21.7275257f, 19.6527004f, -8.48140812f, 1.76715064f, -0.14338401f,
    -5.90981865f, 10.3496838f, -6.88088322f, 2.20463395f, -0.343589604f, 0.0209644325f,
};

constexpr SampleRateConverter::InterpolCoefficients kKernels[] = {
    {4, 3, kQuality0Rows},
    {6, 3, kQuality1Rows},
    {8, 5, kQuality2Rows},
};

} // namespace

namespace SRC {

float* allocateAligned(std::size_t floats)
{
    if (floats == 0)
        return nullptr;
    auto* p = static_cast<float*>(::operator new(floats * sizeof(float), std::align_val_t{kAlignment}));
    std::memset(p, 0, floats * sizeof(float));
    return p;
}

void freeAligned(float* p)
{
    if (p)
        ::operator delete(p, std::align_val_t{kAlignment});
}

} // namespace SRC

float SampleRateConverter::InterpolCoefficients::evaluate(float x) const
{
    const float ax = std::fabs(x);
    const auto row = static_cast<uint32_t>(ax);
    if (row >= numPoints / 2)
        return 0.0f;
    const float* c = rows + row * (degree + 1);
    float v = c[degree];
    for (uint32_t m = degree; m-- > 0;)
        v = v * ax + c[m];
    return v;
}

const SampleRateConverter::InterpolCoefficients*
SampleRateConverter::InterpolCoefficients::forQuality(eQuality quality)
{
    const auto q = static_cast<uint32_t>(quality);
    return q < 3 ? &kKernels[q] : nullptr;
}

SampleRateConverter::SampleRateConverter()
{
    std::lock_guard<std::mutex> guard(instanceLock());
    // Counted only once the shared silence exists: a constructor that throws leaves no count
    // behind (no destructor runs for it) and so never strands the buffer.
    if (s_uInstances == 0)
        s_pfZeroBuffer = SRC::allocateAligned(kZeroBufferFrames);
    ++s_uInstances;
}

SampleRateConverter::~SampleRateConverter()
{
    deInit();
    std::lock_guard<std::mutex> guard(instanceLock());
    if (--s_uInstances == 0) {
        SRC::freeAligned(s_pfZeroBuffer);
        s_pfZeroBuffer = nullptr;
    }
}

void SampleRateConverter::init(float sourceRate, float targetRate, unsigned int numChannels, eQuality quality)
{
    if (sourceRate == m_fSourceRate && targetRate == m_fTargetRate && numChannels == m_uNumChannels)
        return;
    deInit();
    // A rate that is not positive has no conversion; the converter stays idle.
    if (!(sourceRate > 0.0f) || !(targetRate > 0.0f))
        return;

    m_fSourceRate = sourceRate;
    m_fTargetRate = targetRate;
    m_uNumChannels = numChannels;
    m_fRatio = targetRate / sourceRate;

    // Whole and fractional step of the source per target period, by repeated subtraction so
    // that the rest is exactly what the phase accumulates.
    float rest = sourceRate;
    m_uWholeStep = 0;
    while (rest >= targetRate) {
        rest -= targetRate;
        ++m_uWholeStep;
    }
    m_fFractionalStep = rest;
    m_fPhaseModulus = targetRate;

    const float inverse = sourceRate / targetRate;
    if (m_fRatio == 1.0f)
        m_iKind = eKindPassThrough;
    else if (m_fRatio == std::floor(m_fRatio))
        m_iKind = m_fRatio == 2.0f ? eKindDouble : eKindIntegerUp;
    else if (inverse >= 2.0f && inverse == std::floor(inverse))
        m_iKind = inverse == 2.0f ? eKindHalve : eKindIntegerDown;
    else
        m_iKind = eKindGeneric;

    try {
        switch (m_iKind) {
        case eKindPassThrough:
            m_uLatencyFrames = 0;
            m_fLatency = 0.0f;
            break;
        case eKindGeneric:
            init_generic(quality);
            break;
        default:
            init_intrat();
            break;
        }
        if (m_uNumChannels != 0) {
            m_ppIn = new const float*[m_uNumChannels]();
            m_ppOut = new float*[m_uNumChannels]();
            m_ppHistory = new float*[m_uNumChannels]();
            m_ppHeld = new float*[m_uNumChannels]();
        }
    } catch (...) {
        // A half-built set-up must not survive: with its rates kept, a retried init would return
        // at once and convert would run on missing buffers.
        deInit();
        throw;
    }
    m_iPending = 1;
    m_fPhase = 0.0f;
}

void SampleRateConverter::allocateChannelState(unsigned int historyFloats)
{
    if (m_uNumChannels == 0)
        return;
    m_ppHistories = new float*[m_uNumChannels]();
    for (uint32_t c = 0; c < m_uNumChannels; ++c)
        m_ppHistories[c] = SRC::allocateAligned(historyFloats);
    m_pfHeld = new float[m_uNumChannels]();
}

void SampleRateConverter::deInit()
{
    SRC::freeAligned(m_pfCoefficients);
    SRC::freeAligned(m_pfFarrow);
    if (m_ppHistories) {
        for (uint32_t c = 0; c < m_uNumChannels; ++c)
            SRC::freeAligned(m_ppHistories[c]);
        delete[] m_ppHistories;
    }
    delete[] m_pfHeld;
    delete[] m_ppIn;
    delete[] m_ppOut;
    delete[] m_ppHistory;
    delete[] m_ppHeld;
    m_pfCoefficients = nullptr;
    m_pfFarrow = nullptr;
    m_ppHistories = nullptr;
    m_pfHeld = nullptr;
    m_ppIn = nullptr;
    m_ppOut = nullptr;
    m_ppHistory = nullptr;
    m_ppHeld = nullptr;

    m_iKind = eKindNone;
    m_uNumChannels = 0;
    m_fSourceRate = 0.0f;
    m_fTargetRate = 0.0f;
    m_fRatio = 0.0f;
    m_uWholeStep = 0;
    m_fFractionalStep = 0.0f;
    m_fPhaseModulus = 0.0f;
    m_uLatencyFrames = 0;
    m_fLatency = 0.0f;
    m_uCallChannels = 0;
    m_uCallInFrames = 0;
    m_uCallOutFrames = 0;
    m_uHistoryVectors = 0;
    m_iPending = 1;
    m_fPhase = 0.0f;
    m_uTaps = 0;
    m_uDegree = 0;
    m_fInvTargetRate = 0.0f;
    m_fGain = 0.0f;
    m_uN = 0;
}

void SampleRateConverter::zeroChannelState(unsigned int channel)
{
    if (!m_ppHistories || channel >= m_uNumChannels)
        return;
    if (m_ppHistories[channel])
        std::memset(m_ppHistories[channel], 0, m_uHistoryVectors * 4 * sizeof(float));
    if (m_iKind != eKindGeneric && m_pfHeld)
        m_pfHeld[channel] = 0.0f;
}

void SampleRateConverter::resetAllChannels()
{
    if (m_iKind != eKindNone && m_iKind != eKindPassThrough) {
        for (uint32_t c = 0; c < m_uNumChannels; ++c)
            zeroChannelState(c);
    }
    m_iPending = 1;
    m_fPhase = 0.0f;
}

void SampleRateConverter::convert(const float* const* input, unsigned int inFrames, float* const* output,
                                  unsigned int outFrames, unsigned int numChannels)
{
    if (inFrames + outFrames == 0 || m_iKind == eKindNone)
        return;
    // One channel, one whole group by four: the per-frame call of the oversampling cores.
    if (numChannels == 1 && m_uNumChannels == 1 && input && output) {
        const float* in = input[0] == s_pfZeroBuffer ? nullptr : input[0];
        if (convertOneGroup(in, inFrames, output[0], outFrames))
            return;
    }
    if (m_iKind == eKindPassThrough) {
        // Never more than the output holds; a short input leaves silence behind it.
        const unsigned int frames = inFrames < outFrames ? inFrames : outFrames;
        for (unsigned int c = 0; c < numChannels; ++c) {
            float* out = output ? output[c] : nullptr;
            if (!out)
                continue;
            const float* in = input ? input[c] : nullptr;
            if (in && in != s_pfZeroBuffer)
                std::memmove(out, in, frames * sizeof(float));
            else
                std::memset(out, 0, frames * sizeof(float));
            if (outFrames > frames)
                std::memset(out + frames, 0, (outFrames - frames) * sizeof(float));
        }
        return;
    }

    // The caller's arrays hold numChannels pointers: never read beyond them.
    const unsigned int channels = numChannels < m_uNumChannels ? numChannels : m_uNumChannels;
    m_uCallChannels = channels;
    m_uCallInFrames = inFrames;
    m_uCallOutFrames = outFrames;
    for (unsigned int c = 0; c < channels; ++c) {
        // The shared silence holds kZeroBufferFrames frames; read as silence it never runs out.
        const float* in = input ? input[c] : nullptr;
        m_ppIn[c] = in == s_pfZeroBuffer ? nullptr : in;
        m_ppOut[c] = output ? output[c] : nullptr;
        m_ppHistory[c] = m_ppHistories[c];
        m_ppHeld[c] = &m_pfHeld[c];
    }
    runProcess();
}

void SampleRateConverter::runProcess()
{
    if (m_uCallChannels == 0) {
        updateStatus();
        return;
    }
    switch (m_iKind) {
    case eKindGeneric:
        process_generic();
        break;
    case eKindIntegerUp:
        process_intratUP();
        break;
    case eKindDouble:
        process_intratDOUBLE();
        break;
    case eKindIntegerDown:
        process_intratDOWN();
        break;
    case eKindHalve:
        process_intratHALF();
        break;
    default:
        break;
    }
}

void SampleRateConverter::updateStatus()
{
    if (m_iKind == eKindNone || m_iKind == eKindPassThrough)
        return;
    const double frames = m_uCallOutFrames;
    const double modulus = m_fPhaseModulus;
    const double advance = static_cast<double>(m_fFractionalStep) * frames;
    const double whole = std::trunc(advance / modulus);
    double phase = static_cast<double>(m_fPhase) + (advance - whole * modulus);
    int64_t extra = 0;
    if (phase >= modulus) {
        phase -= modulus;
        extra = 1;
    }
    m_fPhase = static_cast<float>(phase);
    int64_t pending = static_cast<int64_t>(m_uCallOutFrames) * m_uWholeStep + m_iPending +
                      static_cast<int64_t>(whole) + extra - static_cast<int64_t>(m_uCallInFrames);
    // Input beyond what the outputs need is not kept, and the integer paths hold at most one
    // group: keep pending in the range the processing paths use.
    int64_t most = INT32_MAX;
    if (m_iKind == eKindIntegerUp || m_iKind == eKindDouble)
        most = 1;
    else if (m_iKind == eKindIntegerDown || m_iKind == eKindHalve)
        most = m_uN;
    if (pending < 0)
        pending = 0;
    if (pending > most)
        pending = most;
    m_iPending = static_cast<int32_t>(pending);
}

unsigned int SampleRateConverter::getOutputFramesFor(unsigned int inFrames) const
{
    if (m_iKind == eKindNone)
        return 0;
    if (m_iKind == eKindPassThrough)
        return inFrames;
    // Whole-number steps (the integer kinds, called once per block), in integers: with no
    // fractional step and a zero phase the quotient below is exactly a / wholeStep, and with a
    // step of 1 / N and a whole phase it is exactly a * N - phase (the products stay far inside
    // double precision), so its ceiling is the same.
    const int64_t a = static_cast<int64_t>(inFrames) + 1 - m_iPending;
    if (m_fFractionalStep == 0.0f && m_uWholeStep != 0 && m_uWholeStep < (1u << 24) && m_fPhase == 0.0f &&
        inFrames < (1u << 20))
        return a > 0 ? static_cast<unsigned int>((a + m_uWholeStep - 1) / m_uWholeStep) : 0u;
    if (m_uWholeStep == 0 && m_fFractionalStep == 1.0f && m_fPhaseModulus <= 1024.0f &&
        m_fPhaseModulus == std::floor(m_fPhaseModulus) && inFrames < (1u << 20) && m_fPhase == std::floor(m_fPhase)) {
        const int64_t n = a * static_cast<int64_t>(m_fPhaseModulus) - static_cast<int64_t>(m_fPhase);
        return n > 0 ? static_cast<unsigned int>(n) : 0u;
    }
    const double modulus = m_fPhaseModulus;
    const double n = std::ceil(((static_cast<double>(inFrames) + 1.0 - m_iPending) * modulus - m_fPhase) /
                               (m_uWholeStep * modulus + m_fFractionalStep));
    return n > 0.0 ? static_cast<unsigned int>(n) : 0u;
}

} // namespace OV::AB
