// The saturating compressor's parameters: their records, what setting each does to the two
// channel states, the attack and release times, and the compress, saturation and character
// macros with their tables.
#include "dsp/Bramblor_CompXT.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP::CSL {

namespace {

using State = Bramblor_CompXT_State;

// The curves of records 0, 1 and 2, over the eleven knots 0, 0.1f, ..., 1.
constexpr double kInputCurve[11] = {0.0,      0.00232,  0.012384, 0.03111,  0.068992, 0.113227,
                                    0.162592, 0.260286, 0.439036, 0.722354, 1.0};
// Where the curve above starts at 0 and ends at 1, this one runs from -23.55 up to 0. A stored
// value of 0.5 falls on the sixth knot and gives -15.
constexpr double kThreshCurve[11] = {-23.550977, -20.515414, -18.520413, -17.517019, -16.399505, -15.0,
                                     -13.352093, -12.0,      -8.0,       -2.0,       0.0};

// Records as the constructor leaves them: index, min, max, start.
struct RecordRow {
    // Both bounds are inclusive, so a row that repeats one number fills a single record.
    unsigned first, last;
    double min, max, start;
};
// Rows are applied from top to bottom and a later row overwrites an earlier one, so their order
// matters. Index 46 first gets the range 1 to 10 from the row for 44 to 54, then 0 to 1 from its
// own row; 59 and 60 likewise end with a start of 1 instead of 0.5. Moving such a row above its
// block would lose its values.
constexpr RecordRow kRecords[] = {
    {0, 2, 0.0, 10.0, 0.5},      {3, 4, 1.0, 10.0, 5.0},     {5, 5, 0.0, 2.0, 0.0},       {6, 6, 20.0, 300.0, 0.5},
    {7, 7, 0.0, 1.0, 0.0},       {8, 8, 0.0, 1.0, 1.0},      {9, 10, 0.0, 1.0, 0.0},      {11, 12, 0.0, 2.0, 0.0},
    {13, 14, -60.0, 60.0, 0.5},  {15, 15, 0.0, 2.0, 0.0},    {16, 16, 0.0, 1.0, 0.0},     {17, 17, 0.0, 1.0, 1.0},
    {18, 18, 0.0, 1.0, 0.0},     {19, 19, 0.0, 40.0, 0.5},   {20, 20, -20.0, 20.0, 0.5},  {21, 21, -30.0, 30.0, 0.5},
    {22, 24, 0.0, 1.0, 0.0},     {25, 29, -30.0, 30.0, 0.5}, {30, 30, 10.0, 500.0, 0.5},  {31, 31, -10.0, 10.0, 0.5},
    {32, 32, 0.1, 1.9, 0.5},     {33, 33, 1000.0, 12000.0, 0.5}, {34, 34, -10.0, 10.0, 0.5}, {35, 35, 0.1, 1.9, 0.5},
    {36, 36, 100.0, 10000.0, 0.5}, {37, 37, -10.0, 10.0, 0.5}, {38, 38, 0.1, 6.0, 0.5},   {39, 39, 0.0, 300.0, 0.5},
    {40, 40, 0.1, 6.0, 0.5},     {41, 41, -10.0, 10.0, 0.5}, {42, 43, 0.0, 10.0, 1.0},    {44, 54, 1.0, 10.0, 1.0},
    {46, 46, 0.0, 1.0, 1.0},     {48, 48, 0.0, 1.0, 1.0},    {51, 51, 0.0, 1.0, 1.0},     {54, 54, 0.0, 1.0, 1.0},
    {55, 88, 0.0, 1.0, 0.5},     {59, 60, 0.0, 1.0, 1.0},
};

// ---- compress macro: [row][column] ----
constexpr float kPreGainsMidSide[10][5] = {
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.625f, 0.625f, 0.625f, 0.625f, 0.625f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
// In spite of its name this table also serves set 0: initCompressMacroPoints copies it into both
// the standard and the mid/side set. Rows follow the compress position and columns the attack
// position; the values go to kInputDrive and rise down every column.
constexpr float kInputsMidSide[10][5] = {
    {0.1777778f, 0.1777778f, 0.2f, 0.2f, 0.2f},
    {0.2166667f, 0.2388889f, 0.25f, 0.3f, 0.3083333f},
    {0.3027778f, 0.3027778f, 0.33f, 0.3694445f, 0.3944445f},
    {0.3777778f, 0.3777778f, 0.4f, 0.45f, 0.4472222f},
    {0.4444444f, 0.4833333f, 0.4888889f, 0.5388889f, 0.5388889f},
    {0.5444444f, 0.5611112f, 0.6f, 0.6388889f, 0.6027778f},
    {0.65f, 0.6777778f, 0.7f, 0.7444445f, 0.6916667f},
    {0.7611111f, 0.7777778f, 0.8f, 0.8277778f, 0.7611111f},
    {0.8833333f, 0.8777778f, 0.9f, 0.9611111f, 0.9055556f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.9111111f}};
// These go to kSaturationFeed in sets 0 and 1. Down the rows they fall or stay level while the
// drive above rises; the one exception is column 1, which steps from 0.3472 in row 5 to 0.35 in
// row 6.
constexpr float kOutputsMidSide[10][5] = {
    {0.6805556f, 0.6805556f, 0.6305556f, 0.6305556f, 0.6305556f},
    {0.6222222f, 0.5722222f, 0.55f, 0.4333333f, 0.4083333f},
    {0.4666667f, 0.4611111f, 0.4333333f, 0.3611111f, 0.3333333f},
    {0.4055556f, 0.4055556f, 0.3888889f, 0.3277778f, 0.3138889f},
    {0.3833334f, 0.3611111f, 0.3555556f, 0.3166667f, 0.2888889f},
    {0.3583333f, 0.3472222f, 0.3361111f, 0.3027778f, 0.2888889f},
    {0.35f, 0.35f, 0.3333333f, 0.2833333f, 0.2638889f},
    {0.3305556f, 0.3305556f, 0.3138889f, 0.2694445f, 0.25f},
    {0.3111111f, 0.3055556f, 0.29f, 0.2388889f, 0.2333333f},
    {0.2611111f, 0.25f, 0.25f, 0.2f, 0.1944444f}};
// Becomes entry 5 of the mid/side set, which the recall sends to kMidSaturationTrim; the side
// table below becomes entry 7, for kSideSaturationTrim.
constexpr float kMidOutGainMidSide[10][5] = {
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.48375f, 0.48375f, 0.48375f, 0.48375f, 0.485f},
    {0.48375f, 0.48375f, 0.48375f, 0.48375f, 0.48375f},
    {0.475f, 0.475f, 0.475f, 0.475f, 0.475f},
    {0.475f, 0.475f, 0.4775f, 0.475f, 0.475f},
    {0.475f, 0.475f, 0.475f, 0.5f, 0.475f},
    {0.475f, 0.475f, 0.475f, 0.475f, 0.475f},
    {0.46f, 0.45875f, 0.45875f, 0.45875f, 0.45875f},
    {0.45f, 0.45f, 0.45f, 0.45f, 0.46625f}};
constexpr float kSideOutGainMidSide[10][5] = {
    {0.48375f, 0.48375f, 0.48375f, 0.48375f, 0.48375f},
    {0.475f, 0.475f, 0.475f, 0.475f, 0.475f},
    {0.48375f, 0.48375f, 0.48375f, 0.48375f, 0.48375f},
    {0.48375f, 0.48375f, 0.48375f, 0.48375f, 0.48375f},
    {0.475f, 0.475f, 0.475f, 0.475f, 0.475f},
    {0.475f, 0.475f, 0.475f, 0.475f, 0.475f},
    {0.475f, 0.475f, 0.475f, 0.475f, 0.4775f},
    {0.475f, 0.475f, 0.475f, 0.475f, 0.475f},
    {0.475f, 0.475f, 0.475f, 0.475f, 0.45875f},
    {0.46625f, 0.46625f, 0.46625f, 0.46625f, 0.45875f}};

// The row test comes first, so row 0 is 0 in column 4 as well. Positions between rows 0 and 1 are
// interpolated unless the macro is stepped: at compress position 0.5 in column 0 the result is
// 0.25.
float thresholdMidSide(int row, int column) noexcept
{
    if (row == 0)
        return 0.0f;
    return column == 4 ? 0.78f : 0.5f;
}
// Differs from 0.5 in two cells, rows 8 and 9 of the last column.
float midInGainMidSide(int row, int column) noexcept
{
    return (row >= 8 && column == 4) ? 0.53375f : 0.5f;
}
// Differs from 0.5 in the last column from row 7 on: 0.51625 in row 7, then 0.55 in rows 8 and 9.
float sideInGainMidSide(int row, int column) noexcept
{
    if (column != 4 || row < 7)
        return 0.5f;
    return row == 7 ? 0.51625f : 0.55f;
}
// The values stand in the order of kTargets in recallCompressMacroParams: pre-gain, drive,
// saturation feed, threshold, then the four trims. One entry fills the whole external-key set, so
// neither macro position changes these parameters while the key is in use.
constexpr double kKeyedCompressEntry[8] = {0.5, 0.2, 0.5944445, 1.0, 0.5, 0.5, 0.48375, 0.55};

// ---- saturation macro: [set][point] = (parameter 13, parameter 14) ----
constexpr float kSaturationTable[3][3][2] = {
    {{0.33333335f, 0.66666675f}, {0.5833334f, 0.45f}, {0.65f, 0.3916667f}},
    {{0.41666675f, 0.58333345f}, {0.6541667f, 0.3875f}, {0.7333333f, 0.3291667f}},
    {{0.4166667f, 0.5416667f}, {0.6666667f, 0.3833334f}, {1.0f, 0.2875f}}};

// ---- character macro: [set][point] per table ----
using CharTable = float[3][5];
// A row is a character set and a column a macro point. A row that repeats one number keeps its
// parameter fixed while the macro moves, so this corner changes with the set alone.
constexpr CharTable kLSFreq = {{0.1425f, 0.1425f, 0.1425f, 0.1425f, 0.1425f},
                               {0.095f, 0.095f, 0.095f, 0.095f, 0.095f},
                               {0.59f, 0.59f, 0.59f, 0.59f, 0.59f}};
// Like the other gain tables and the output table, this starts every set at 0.5, the middle of the
// record's -10 to 10 range, so position 0 is the common starting point of the three sets.
constexpr CharTable kLSGain = {{0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
                               {0.5f, 0.575f, 0.65f, 0.725f, 0.8f},
                               {0.5f, 0.47f, 0.44f, 0.41f, 0.375f}};
constexpr CharTable kHSFreq = {{0.565f, 0.565f, 0.565f, 0.565f, 0.565f},
                               {0.25f, 0.25f, 0.25f, 0.25f, 0.25f},
                               {0.16f, 0.16f, 0.16f, 0.16f, 0.16f}};
constexpr CharTable kHSGain = {{0.5f, 0.555f, 0.61f, 0.67f, 0.725f},
                               {0.5f, 0.43f, 0.36f, 0.29f, 0.225f},
                               {0.5f, 0.54f, 0.58f, 0.625f, 0.67f}};
constexpr CharTable kBPFreq = {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                               {0.0225f, 0.0225f, 0.0225f, 0.0225f, 0.0225f},
                               {0.03f, 0.03f, 0.03f, 0.03f, 0.03f}};
constexpr CharTable kBPGain = {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                               {0.5f, 0.46f, 0.425f, 0.385f, 0.35f},
                               {0.5f, 0.46f, 0.425f, 0.385f, 0.35f}};
constexpr CharTable kBPQ = {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                            {0.145f, 0.155f, 0.16f, 0.16f, 0.16f},
                            {0.23f, 0.23f, 0.23f, 0.23f, 0.23f}};
// The empty braces fill the table with zeros. The recall therefore sets parameter 39 to 0, the
// bottom of its range, and designCharacterSection turns a frequency of 0 into a pass-through.
constexpr CharTable kHPFreq = {};
constexpr CharTable kHPBW = {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}};
constexpr CharTable kCharOutput = {{0.5f, 0.475f, 0.45f, 0.425f, 0.4f},
                                   {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                                   {0.5f, 0.515f, 0.53f, 0.545f, 0.56f}};
// For parameters 30 ... 41 in order (both shelf slopes take the high-pass bandwidth table).
constexpr const CharTable* kCharacterTables[12] = {&kLSFreq, &kLSGain, &kHPBW, &kHSFreq, &kHSGain, &kHPBW,
                                                   &kBPFreq, &kBPGain, &kBPQ,  &kHPFreq, &kHPBW,  &kCharOutput};

// Decibels to a linear amplitude factor: 0 gives 1, 20 gives 10 and -6 gives about 0.501.
double gainOf(double dB) noexcept { return std::pow(10.0, dB / 20.0); }

// Integer part and fraction of a macro position, held to 0 ... last so that no recall reads
// beside its table (a position of last, or beyond, has no fraction).
void split(double pos, int last, int& i, double& f) noexcept
{
    // Written as a negated test so that a position that is not a number also lands on entry 0; a
    // plain pos <= 0.0 would let it through to the integer cast.
    if (!(pos > 0.0)) {
        i = 0;
        f = 0.0;
    } else if (pos >= last) {
        i = last;
        f = 0.0;
    } else {
        // The cast truncates, which equals floor here because pos is positive: 4.5 gives i = 4 and
        // f = 0.5. As pos is below last, i + 1 is still inside the table.
        i = static_cast<int>(pos);
        f = pos - i;
    }
}

// floor(n + 0.5) as an int; not-a-number gives 0 and huge values stay well inside the int range
// (no caller sends them; the wrapper limits values to 0..1).
int roundedMode(double n) noexcept
{
    const double r = std::floor(n + 0.5);
    // Not-a-number fails every comparison, so it enters this branch and then takes the 0, while a
    // large negative value takes -1000. Both are settled before the cast, which would be undefined
    // for them.
    if (!(r > -1000.0))
        return r < 0.0 ? -1000 : 0;
    return r < 1000.0 ? static_cast<int>(r) : 1000;
}

// Leaves the rate and the filter's memory of the target alone, so a channel keeps its own signal
// history when its coefficients change.
void copyCoefficients(const Biquad& from, Biquad& to) noexcept
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

} // namespace

// The times are stored even without a sample rate; the coefficients then wait for setSampleRate,
// which reads the stored times.
void Bramblor_CompXT::LevelFollower::setTimes(double attack, double release) noexcept
{
    attackMs = attack;
    releaseMs = release;
    if (sampleRate != 0.0)
        setSampleRate(sampleRate);
}

// A rate of 0 is recorded but leaves the coefficients as they were, which avoids the division
// below.
void Bramblor_CompXT::LevelFollower::setSampleRate(double rate) noexcept
{
    sampleRate = rate;
    if (rate == 0.0)
        return;
    // One-pole coefficient with a time constant in samples. At 44100 Hz, 50 ms is 2205 samples and
    // the coefficient is about 0.99955, so after 2205 samples about 37 percent of a gap remains.
    attackCoef = std::exp(-1.0 / (rate * attackMs * 0.001));
    releaseCoef = std::exp(-1.0 / (rate * releaseMs * 0.001));
}

Bramblor_CompXT::Bramblor_CompXT()
{
    static constexpr double kTimes[kNumFollowers][2] = {{50, 500}, {50, 500}, {50, 300},  {50, 300},
                                                        {25, 150}, {25, 150}, {0.1, 250}, {0.1, 250}};
    for (int f = 0; f < kNumFollowers; ++f)
        m_aLevelMeter[f].setTimes(kTimes[f][0], kTimes[f][1]);
    for (auto& p : m_apParams) {
        p = std::make_unique<FXParameter<11>>();
        p->m_Curve.m_nPoints = 11;
    }
    for (const RecordRow& row : kRecords)
        for (unsigned i = row.first; i <= row.last; ++i) {
            m_apParams[i]->m_fMin = row.min;
            m_apParams[i]->m_fMax = row.max;
            m_apParams[i]->m_fValue = row.start;
        }
    const double* knots = FXParameter<11>::s_fNormValues.data();
    for (unsigned i = 0; i < 3; ++i) {
        // Records 0 and 1 share the input curve and record 2 has its own. The point count has to
        // be in place by now, which is why the loop over all the records sets it first.
        m_apParams[i]->m_Curve.init(knots, i == 2 ? kThreshCurve : kInputCurve, 11.0, 1e32);
        m_apParams[i]->m_bUseCurve = true;
    }
}

Bramblor_CompXT::~Bramblor_CompXT() = default;

// ---- macro tables ----

void Bramblor_CompXT::initCompressMacroPoints() noexcept
{
    for (int r = 0; r < kCompressRows; ++r)
        for (int c = 0; c < kCompressColumns; ++c) {
            // Sets 0 and 1 hold the same first four values and differ in the trims, entries 4 to
            // 7.
            for (int set = 0; set < 2; ++set) {
                double* e = m_afCompressMacro[set][r][c];
                e[0] = kPreGainsMidSide[r][c];
                e[1] = kInputsMidSide[r][c];
                e[2] = kOutputsMidSide[r][c];
                e[3] = thresholdMidSide(r, c);
            }
            double* standard = m_afCompressMacro[0][r][c];
            // The recall still writes these zeros into the trim records, but outside mid/side mode
            // setParameter does not pass them on, so the channel trims stay at 1.
            standard[4] = standard[5] = standard[6] = standard[7] = 0.0;
            double* midSide = m_afCompressMacro[1][r][c];
            midSide[4] = midInGainMidSide(r, c);
            midSide[5] = kMidOutGainMidSide[r][c];
            midSide[6] = sideInGainMidSide(r, c);
            midSide[7] = kSideOutGainMidSide[r][c];
            // The same eight values go into each cell of set 2, whatever the row and column.
            std::copy(std::begin(kKeyedCompressEntry), std::end(kKeyedCompressEntry), m_afCompressMacro[2][r][c]);
        }
}

void Bramblor_CompXT::initSaturationMacroPoints() noexcept
{
    for (int s = 0; s < kSaturationSets; ++s)
        for (int p = 0; p < kSaturationPoints; ++p)
            for (int k = 0; k < 2; ++k)
                m_afSaturationMacro[s][p][k] = kSaturationTable[s][p][k];
}

// The source tables are grouped by parameter and the member by set and point, so the loop turns
// them round: value m of a point belongs to parameter 30 + m.
void Bramblor_CompXT::initCharacterMacroPoints() noexcept
{
    for (int s = 0; s < kCharacterSets; ++s)
        for (int p = 0; p < kCharacterPoints; ++p)
            for (int m = 0; m < kCharacterValues; ++m)
                m_afCharacterMacro[s][p][m] = (*kCharacterTables[m])[s][p];
}

// ---- macro recalls ----

void Bramblor_CompXT::recallCompressMacroParams() noexcept
{
    int i = 0, j = 0;
    double fi = 0.0, fj = 0.0;
    // The positions run 0 to 9 over the rows and 0 to 4 over the columns. A compress value of 0.5
    // is position 4.5, so i = 4 and fi = 0.5.
    split(m_fCompressPos, kCompressRows - 1, i, fi);
    split(m_fAttackPos, kCompressColumns - 1, j, fj);
    const int set = std::clamp(m_nCompressSet, 0, kCompressSets - 1);
    auto E = [&](int r, int c, int k) { return m_afCompressMacro[set][r][c][k]; };
    // Stepped mode drops the fraction instead of rounding, so position 4.9 still reads row 4. A
    // zero fraction must count as still too: at the last row there is no row i + 1 to read.
    const bool rowsStill = fi == 0.0 || m_bSteppedCompress;
    const bool columnsStill = fj == 0.0 || m_bSteppedAttack;
    double values[kCompressValues];
    for (int k = 0; k < kCompressValues; ++k) {
        if ((rowsStill && columnsStill) || m_bExternalKey) {
            values[k] = E(i, j, k);
        } else if (rowsStill) {
            values[k] = E(i, j, k) + fj * (E(i, j + 1, k) - E(i, j, k));
        } else if (columnsStill) {
            values[k] = E(i, j, k) + fi * (E(i + 1, j, k) - E(i, j, k));
        } else {
            // Interpolates along the rows in both neighbouring columns, then between the columns.
            // For the drive at i = 4, j = 0 and both fractions 0.5: a = 0.4944, b = 0.5222, and
            // the result is 0.5083.
            const double a = E(i, j, k) + fi * (E(i + 1, j, k) - E(i, j, k));
            const double b = E(i, j + 1, k) + fi * (E(i + 1, j + 1, k) - E(i, j + 1, k));
            values[k] = a + fj * (b - a);
        }
    }
    static constexpr unsigned kTargets[kCompressValues] = {kPreGain,          kInputDrive,       kSaturationFeed,
                                                           kThreshold,        kMidDetectorTrim,  kMidSaturationTrim,
                                                           kSideDetectorTrim, kSideSaturationTrim};
    // Going through setParameter keeps records and channel targets in step. It also means that a
    // recall overwrites values set by hand for these eight parameters. None of their cases starts
    // another recall, so the nesting ends here.
    for (int k = 0; k < kCompressValues; ++k)
        setParameter(kTargets[k], static_cast<float>(values[k]));
}

// Reads the model from channel 0, so both channels must already carry the new model when this is
// called. An unlisted model keeps the previous set.
void Bramblor_CompXT::setSaturationMacroSet() noexcept
{
    switch (m_aState[0].m_nSatMode) {
    case State::kSatTube:
        m_nSaturationSet = 2;
        break;
    case State::kSatPolynomial:
        m_nSaturationSet = 1;
        break;
    case State::kSatHarmonics:
        m_nSaturationSet = 0;
        break;
    default:
        break;
    }
    recallSaturationMacroParams();
}

void Bramblor_CompXT::recallSaturationMacroParams() noexcept
{
    int p = 0;
    double f = 0.0;
    split(m_fSaturationPos, kSaturationPoints - 1, p, f);
    const auto& points = m_afSaturationMacro[std::clamp(m_nSaturationSet, 0, kSaturationSets - 1)];
    double v[2];
    // With v = 0.25 the position is 0.5; in set 0 the drive value is then halfway from 0.3333 to
    // 0.5833, about 0.4583. When f is 0 the point p + 1 is not read, which matters at the last
    // point.
    for (int k = 0; k < 2; ++k)
        v[k] = (m_bSteppedSaturation || f == 0.0) ? points[p][k] : points[p][k] + f * (points[p + 1][k] - points[p][k]);
    setParameter(kSaturationDrive, static_cast<float>(v[0]));
    setParameter(kSaturationOutput, static_cast<float>(v[1]));
}

void Bramblor_CompXT::recallCharacterMacroParams() noexcept
{
    int p = 0;
    double f = 0.0;
    split(m_fCharacterPos, kCharacterPoints - 1, p, f);
    const auto& points = m_afCharacterMacro[std::clamp(m_nCharacterSet, 0, kCharacterSets - 1)];
    for (int m = 0; m < kCharacterValues; ++m) {
        const double v = (m_bSteppedCharacter || f == 0.0) ? points[p][m]
                                                            : points[p][m] + f * (points[p + 1][m] - points[p][m]);
        // Each call redesigns the filter section its parameter belongs to, so within this loop a
        // section briefly mixes new and old values. The last parameter of the section completes
        // it.
        setParameter(kLowShelfFreq + static_cast<unsigned>(m), static_cast<float>(v));
    }
}

// ---- setParameter and its helpers ----

void Bramblor_CompXT::setTarget(State::eTarget target, double value) noexcept
{
    m_aState[0].setTarget(target, value);
    m_aState[1].setTarget(target, value);
}

// The table lookup does not depend on the channel, so it is made once and both states get the same
// time.
void Bramblor_CompXT::setTimes(bool attack, double v) noexcept
{
    const double t = State::tableTime(attack ? State::s_cfAttackTable : State::s_cfReleaseTable, v, m_bSteppedTimes);
    for (State& s : m_aState) {
        if (attack)
            s.setAttackTime(t);
        else
            s.setReleaseTime(t);
    }
}

// Makeup grows over the upper half of the compress range and with the release value, up to 3 dB.
// At position 6.75 with release 1, x is 0.5, which gives 1.5 dB or a factor of about 1.19. It
// depends on both parameters, so it must be called when either changes.
void Bramblor_CompXT::updateReleaseMakeup() noexcept
{
    // Held to 0..1, a position that is not a number as 0.
    const double x = 2.0 * (m_fCompressPos / 9.0 - 0.5);
    const double amount = x > 0.0 ? std::min(x, 1.0) : 0.0;
    setTarget(State::kReleaseMakeup, std::pow(10.0, amount * 3.0 * m_apParams[kRelease]->m_fValue / 20.0));
}

// The factor follows the filter mode, not the actual corner: 300 gives -3 dB (about 0.708), 100
// gives -1.5 dB (about 0.841) and 20 gives 1.
void Bramblor_CompXT::updateHighPassCompensation() noexcept
{
    for (State& s : m_aState) {
        const double x = s.m_eHPFMode == State::eHPF300 ? -0.15 : s.m_eHPFMode == State::eHPF100 ? -0.075 : 0.0;
        s.setTarget(State::kHighPassCompensation, std::pow(10.0, x));
    }
}

void Bramblor_CompXT::updateCompressSet() noexcept
{
    // The external key wins over mid/side. Changing either flag calls for this update before the
    // next compress recall, or the recall reads the wrong set.
    m_nCompressSet = m_bExternalKey ? 2 : (m_nStereoMode == kMidSide ? 1 : 0);
}

// Outside mid/side mode the four trims become exactly 1, whatever their records hold. In mid/side
// mode channel 0 takes the mid trims and channel 1 the side trims.
void Bramblor_CompXT::applyStereoTrims() noexcept
{
    const bool midSide = m_nStereoMode == kMidSide;
    auto trim = [&](unsigned index) { return midSide ? gainOf(natural(index)) : 1.0; };
    m_aState[0].setTarget(State::kDetectorTrim, trim(kMidDetectorTrim));
    m_aState[0].setTarget(State::kSaturationTrim, trim(kMidSaturationTrim));
    m_aState[1].setTarget(State::kDetectorTrim, trim(kSideDetectorTrim));
    m_aState[1].setTarget(State::kSaturationTrim, trim(kSideSaturationTrim));
}

// Clears the validity marks along with the levels, unlike the kClearKeyLevel action, which zeroes
// the levels alone.
void Bramblor_CompXT::clearKeyFollowers() noexcept
{
    for (int f : {kKeyLeft, kKeyRight}) {
        m_aLevelMeter[f].value = 0.0;
        m_aLevelMeter[f].valid = false;
    }
    m_bKeySeen = false;
}

// Designs one of the four equaliser sections from the stored parameters, using channel 0 and its
// rate, then copies the coefficients to channel 1 so that both channels filter alike. It rereads
// the whole group, so it works whichever parameter of the section changed.
void Bramblor_CompXT::designCharacterSection(unsigned index) noexcept
{
    Biquad& s = m_aState[0].m_aCharacterEQ[index];
    const double fs = s.fs;
    switch (index) {
    case 0:
    case 1: {
        const unsigned base = index == 0 ? kLowShelfFreq : kHighShelfFreq;
        const double f = natural(base);
        // The design takes the square root of the linear gain, hence 40 instead of 20: for 6 dB, A
        // is about 1.413 and the shelf itself reaches A squared, about 1.995.
        const double A = std::pow(10.0, natural(base + 1) / 40.0);
        const double S = natural(base + 2);
        if (f == 0.0)
            s.setPassThrough();
        else if (index == 0)
            State::designLowShelf(s, f, A, S);
        else
            State::designHighShelf(s, f, A, S);
        break;
    }
    case 2: {
        const double f = natural(kPeakFreq);
        if (fs > 0.0 && f < 0.5 * fs)
            s.setPEQ2(f, natural(kPeakFreq + 1), natural(kPeakFreq + 2));
        else
            s.setPassThrough();
        break;
    }
    default: {
        const double f = natural(kHighPassFreq);
        // No design at or above half the rate, none at a rate of 0.
        if (f == 0.0 || !(fs > 0.0) || !(f < 0.5 * fs)) {
            s.setPassThrough();
            break;
        }
        const double w0 = 2.0 * CSL_PI * f / fs;
        const double sn = std::sin(w0), cs = std::cos(w0);
        // The constant is half of ln 2, which turns a bandwidth in octaves into the filter's
        // alpha. The checks above keep sn away from 0, where w0 / sn would have no value.
        const double alpha = sn * std::sinh(0.34657359027997264 * natural(kHighPassFreq + 1) * w0 / sn);
        const double a0 = 1.0 + alpha;
        s.b0 = (1.0 + cs) / 2.0 / a0;
        s.b1 = -(1.0 + cs) / a0;
        s.b2 = (1.0 + cs) / 2.0 / a0;
        s.a1 = -2.0 * cs / a0;
        s.a2 = (1.0 - alpha) / a0;
        break;
    }
    }
    copyCoefficients(s, m_aState[1].m_aCharacterEQ[index]);
}

// Stores the value, then acts on it for both channels. Macro parameters recall their table and
// re-enter this method for the parameters they control. An index past the last record is ignored,
// and one above kLastActionIndex is stored without further effect.
void Bramblor_CompXT::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    FXParameter<11>& record = *m_apParams[index];
    // Must come before the switch: natural() and the helpers read the record, not the argument.
    record.m_fValue = static_cast<double>(value);
    if (index > kLastActionIndex)
        return;
    const double v = value;
    const double stored = record.m_fValue;
    switch (index) {
    case kInputDrive:
        setTarget(State::kInputDrive, natural(index));
        break;
    case kSaturationFeed:
        // The extra factor is 33.5 dB, about 47.3.
        setTarget(State::kSaturationFeed, natural(index) * std::pow(10.0, 1.675));
        break;
    case kThreshold:
        setTarget(State::kThresholdFactor, gainOf(natural(index)));
        break;
    case kRelease:
        setTimes(false, v);
        updateReleaseMakeup();
        break;
    case kAttack:
        setTimes(true, v);
        // The attack value is also the column of the compress table, so moving it recalls all
        // eight compress parameters as well as changing the time. At 0.25 the position is exactly
        // column 1.
        m_fAttackPos = 4.0 * v;
        recallCompressMacroParams();
        break;
    case kDetectorHPFMode: {
        const int mode = roundedMode(natural(index));
        // 0 selects 300 and 1 selects 100; any other number, negative ones included, selects 20.
        for (State& s : m_aState)
            s.setHPF(mode == 0 ? State::eHPF300 : mode == 1 ? State::eHPF100 : State::eHPF20);
        updateHighPassCompensation();
        break;
    }
    case kDetectorHPFCorner: {
        const float f = static_cast<float>(natural(index));
        // Replaces the corner that the mode chose but keeps the mode itself, so the compensation
        // worked out below does not change with this corner.
        for (State& s : m_aState) {
            if (f == 0.0f)
                s.m_SidechainHighPass.setPassThrough();
            else
                State::designFirstOrderHighPass(s.m_SidechainHighPass, f);
        }
        updateHighPassCompensation();
        break;
    }
    case kBypass:
        for (State& s : m_aState) {
            s.m_bBypass = stored > 0.5;
            // In instant mode the weight jumps; otherwise evaluate moves it gradually, which
            // avoids a click.
            if (s.m_bInstant)
                s.m_fWeight = s.m_bBypass ? 0.0 : 1.0;
        }
        break;
    case kCompressAudio:
        for (State& s : m_aState)
            s.m_bCompressAudio = stored > 0.5;
        break;
    case kInputBoost:
        for (State& s : m_aState)
            s.m_bInputBoost = stored > 0.5;
        break;
    case kSideChain:
        m_bExternalKey = stored > 0.5;
        // The set has to be chosen before the recall, which reads m_nCompressSet.
        updateCompressSet();
        recallCompressMacroParams();
        for (State& s : m_aState)
            s.m_bExternalKey = m_bExternalKey;
        if (!m_bExternalKey)
            clearKeyFollowers();
        break;
    case kStereoMode:
        m_nStereoMode = roundedMode(natural(index));
        // On leaving mid/side this returns the trims to 1. The recall below cannot do so, because
        // the trim cases ignore their values outside that mode.
        applyStereoTrims();
        updateCompressSet();
        recallCompressMacroParams();
        break;
    case kSaturationModel: {
        // Only the three models exist: a value beyond them takes the nearest, so no state is
        // left silent in a crossfade that never ends.
        const int model = std::clamp(roundedMode(natural(index)), 0, 2);
        for (State& s : m_aState) {
            // A repeated setting does not restart the fade, though the saturation macro below is
            // recalled in either case.
            if (s.m_nSatMode != model) {
                s.m_bCrossfading = true;
                s.m_nSatMode = model;
                s.m_afSatTarget[State::kWeightHarmonics] = model == State::kSatHarmonics ? 1.0 : 0.0;
                s.m_afSatTarget[State::kWeightPolynomial] = model == State::kSatPolynomial ? 1.0 : 0.0;
                s.m_afSatTarget[State::kWeightTube] = model == State::kSatTube ? 1.0 : 0.0;
            }
            if (s.m_bInstant)
                std::copy(std::begin(s.m_afSatTarget), std::end(s.m_afSatTarget), s.m_afSatWeight);
        }
        setSaturationMacroSet();
        break;
    }
    case kSaturationDrive:
        setTarget(State::kSaturationDrive, gainOf(natural(index)));
        break;
    case kSaturationOutput:
        setTarget(State::kSaturationOutput, gainOf(natural(index)));
        break;
    case kCharacterMode: {
        const int mode = roundedMode(natural(index));
        for (State& s : m_aState)
            s.m_nCharacterSet = mode;
        // The table sets run opposite to the modes: mode 0 uses set 2 and mode 2 uses set 0. A
        // mode above 2 keeps the current set, and a negative one gives an index that the recall
        // clamps to 2.
        if (mode <= 2)
            m_nCharacterSet = 2 - mode;
        recallCharacterMacroParams();
        break;
    }
    case kDryLevel:
        setTarget(State::kDryLevel, natural(index));
        break;
    case kWetLevel:
        setTarget(State::kWetLevel, natural(index));
        break;
    case kDryMix:
        // One control for both levels: a value of 0.3 sets dry to 0.3 and wet to 0.7, replacing
        // what kDryLevel and kWetLevel had set.
        setTarget(State::kWetLevel, 1.0 - v);
        setTarget(State::kDryLevel, v);
        break;
    case kPreGain:
        setTarget(State::kPreGain, gainOf(natural(index)));
        break;
    case kOutputGain:
        setTarget(State::kOutputGain, gainOf(natural(index)));
        break;
    case kKeyGain:
        setTarget(State::kKeyGain, gainOf(natural(index)));
        break;
    case kTrimCompensation:
        for (State& s : m_aState) {
            s.m_bTrimCompensation = stored > 0.5;
            s.m_bReleaseMakeup = m_apParams[kReleaseMakeup]->m_fValue > 0.5;
        }
        break;
    case kReleaseMakeup:
        for (State& s : m_aState)
            s.m_bReleaseMakeup = stored > 0.5;
        break;
    case kHighPassCompensation:
        for (State& s : m_aState)
            s.m_bHighPassCompensation = stored > 0.5;
        break;
    case kInputTrim: {
        const double n = natural(index);
        for (State& s : m_aState) {
            s.setTarget(State::kInputTrim, gainOf(n));
            // The reciprocal of the trim gain: 6 dB in gives about 1.995, and 0.501 on the way
            // out.
            s.setTarget(State::kTrimCompensation, s.m_bTrimCompensation ? std::pow(10.0, -n / 20.0) : 1.0);
        }
        break;
    }
    case kMidDetectorTrim:
    case kMidSaturationTrim:
    case kSideDetectorTrim:
    case kSideSaturationTrim:
        if (m_nStereoMode == kMidSide) {
            // Relies on the index order, with both mid trims numbered below the side ones.
            State& s = m_aState[index < kSideDetectorTrim ? 0 : 1];
            const bool detector = index == kMidDetectorTrim || index == kSideDetectorTrim;
            s.setTarget(detector ? State::kDetectorTrim : State::kSaturationTrim, gainOf(natural(index)));
        }
        break;
    // The three parameters of the low shelf share one design call, since a change to one alters
    // all the coefficients. The groups below work the same way.
    case 30:
    case 31:
    case 32:
        designCharacterSection(0);
        break;
    case 33:
    case 34:
    case 35:
        designCharacterSection(1);
        break;
    case 36:
    case 37:
    case 38:
        designCharacterSection(2);
        break;
    case 39:
    case 40:
        designCharacterSection(3);
        break;
    case kCharacterOutput:
        setTarget(State::kCharacterOutput, gainOf(natural(index)));
        break;
    case kHarmonicsDrive:
        for (State& s : m_aState)
            s.m_Harmonics.m_fDriveFactor = natural(index);
        break;
    case kHarmonicsGain:
        for (State& s : m_aState)
            s.m_Harmonics.m_fOutputGain = natural(index);
        break;
    case kCompress:
        // Maps 0..1 onto the ten table rows, 0 to 9. The position must be stored before both calls
        // below, since each of them reads it.
        m_fCompressPos = 9.0 * v;
        recallCompressMacroParams();
        updateReleaseMakeup();
        break;
    case kSteppedCompress:
        m_bSteppedCompress = value >= 0.5f;
        recallCompressMacroParams();
        updateReleaseMakeup();
        break;
    case kSteppedAttack:
        m_bSteppedAttack = value >= 0.5f;
        recallCompressMacroParams();
        break;
    case kSaturation:
        // Three points, so 0.5 lands exactly on the middle one.
        m_fSaturationPos = 2.0 * v;
        recallSaturationMacroParams();
        break;
    case kSteppedSaturation:
        m_bSteppedSaturation = value >= 0.5f;
        recallSaturationMacroParams();
        break;
    case kCharacter:
        m_fCharacterPos = 4.0 * v;
        recallCharacterMacroParams();
        break;
    case kSteppedCharacter:
        m_bSteppedCharacter = value >= 0.5f;
        recallCharacterMacroParams();
        break;
    case kClearInputLevel:
        m_aLevelMeter[kInLeft].value = m_aLevelMeter[kInRight].value = 0.0;
        break;
    case kClearKeyLevel:
        m_aLevelMeter[kKeyLeft].value = m_aLevelMeter[kKeyRight].value = 0.0;
        break;
    default:
        break;
    }
}

} // namespace OV::DSP::CSL
