/*
 * Runs each channel pair through a cascade of second-order filters built from a stored row of
 * analogue roots, adds a bass and a treble shelf, and mixes in a small room made of two tapped
 * delay lines. SetCabinet turns the controls into coefficients and targets, and CopyCoefficients
 * hands them to another object. Process cuts the block at control steps, filters into the scratch
 * channels, then fades and passes them to the volume stage. Gains and tone ramp while the cabinet
 * filters jump, so filter changes go through a fade. Sample rate and channel count fix the delay
 * memory; without it only the filtered signal sounds.
 */
#include "Engine/Effect/BEffectCabinet.h"

#include "Core/BPoolMem.h"
#include "Engine/Voice/BProcessData.h"

#include "Parameters/BParConversionText.h"

#include "dsp/ExpTable.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <typeinfo>

using namespace ParConv;

namespace {

// One stored response. Each group of eight floats in the data is one section: two zeros, then two
// poles, each as real and imaginary part in Hz, and the last float of the row is the overall gain.
// The two roots of a pair must be conjugates or both real, because SetCabinet keeps only the real
// part of their sum and product. In row 158 the first section has both zeros at 0 and poles at
// -46.875 ± 58.547j, whose distance from the origin is 75 Hz, so it is a high-pass with its corner
// there.
struct LibraryRow {
    int row;
    float data[BEffectCabinet::kRowFloats];
};

// The rows the setups use. Each was designed for its cabinet, speaker and microphone position:
// a second-order high-pass for the low end, the box resonance, a mid dip, cone break-up peaks
// and dips, a presence peak, a low-pass cascade whose zeros place notches above the pass band,
// and two sections that level the row: a low-frequency corner pair with one far zero, and far
// roots whose ratio sets the level without shaping the band. With the row gain the highest
// point of each response between 40 Hz and 12 kHz lies at about -1 dB.
constexpr LibraryRow kRows[] = {
    {158, {
     0.0f, 0.0f, 0.0f, 0.0f, -46.875f, 58.54686f, -46.875f, -58.54686f,
     -51.12553f, 103.0106f, -51.12553f, -103.0106f, -28.75f, 111.3483f, -28.75f, -111.3483f,
     -36.165f, 1148.3f, -36.165f, -1148.3f, -31.098f, 1187.1f, -31.098f, -1187.1f,
     -206.4842f, 668.853f, -206.4842f, -668.853f, -291.6667f, 636.3415f, -291.6667f, -636.3415f,
     -149.9813f, 1699.594f, -149.9813f, -1699.594f, -109.8619f, 1702.658f, -109.8619f, -1702.658f,
     -39.77796f, 918.2917f, -39.77796f, -918.2917f, -59.9725f, 917.1942f, -59.9725f, -917.1942f,
     -359.1321f, 3301.957f, -359.1321f, -3301.957f, -352.0583f, 3302.719f, -352.0583f, -3302.719f,
     -130.1447f, 1198.698f, -130.1447f, -1198.698f, -102.6178f, 1201.367f, -102.6178f, -1201.367f,
     -22.55076f, 301.9262f, -22.55076f, -301.9262f, -22.747f, 301.9115f, -22.747f, -301.9115f,
     -167.0748f, 2549.466f, -167.0748f, -2549.466f, -210.1138f, 2546.28f, -210.1138f, -2546.28f,
     -147.2943f, 1120.046f, -147.2943f, -1120.046f, -123.8479f, 1122.88f, -123.8479f, -1122.88f,
     -83.84323f, 1103.601f, -83.84323f, -1103.601f, -129.7899f, 1099.145f, -129.7899f, -1099.145f,
     -302.5154f, 1988.135f, -302.5154f, -1988.135f, -310.2234f, 1986.946f, -310.2234f, -1986.946f,
     -134.7217f, 2001.922f, -134.7217f, -2001.922f, -148.9182f, 2000.916f, -148.9182f, -2000.916f,
     -288.4919f, 3324.31f, -288.4919f, -3324.31f, -264.4958f, 3326.305f, -264.4958f, -3326.305f,
     -65.75102f, 974.2647f, -65.75102f, -974.2647f, -72.44872f, 973.7896f, -72.44872f, -973.7896f,
     -464.1991f, 3199.018f, -464.1991f, -3199.018f, -517.4578f, 3190.836f, -517.4578f, -3190.836f,
     -1471.687f, 2143.394f, -1471.687f, -2143.394f, -928.5714f, 2428.529f, -928.5714f, -2428.529f,
     -1583.333f, 9367.126f, -1583.333f, -9367.126f, -3466.667f, 3875.851f, -3466.667f, -3875.851f,
     -1543.75f, 12253.14f, -1543.75f, -12253.14f, -2700.0f, 6480.0f, -2700.0f, -6480.0f,
     -3230.0f, 15823.7f, -3230.0f, -15823.7f, -5200.0f, 7782.647f, -5200.0f, -7782.647f,
     -905.6424f, 0.0f, -30000.0f, 0.0f, -25654.83f, 0.0f, -30785.79f, 0.0f,
     19.501f, 0.0f, -1731400.0f, 0.0f, -5.7153f, 0.0f, -870.81f, 0.0f,
     -0.000211389f}},
    {221, {
     0.0f, 0.0f, 0.0f, 0.0f, -60.71429f, 59.48761f, -60.71429f, -59.48761f,
     -41.60345f, 96.40619f, -41.60345f, -96.40619f, -26.25f, 101.6658f, -26.25f, -101.6658f,
     -39.99436f, 638.7491f, -39.99436f, -638.7491f, -53.33333f, 637.7739f, -53.33333f, -637.7739f,
     -132.388f, 377.4565f, -132.388f, -377.4565f, -166.6667f, 363.6237f, -166.6667f, -363.6237f,
     -23.30319f, 325.7716f, -23.30319f, -325.7716f, -21.19498f, 325.9155f, -21.19498f, -325.9155f,
     -150.183f, 1251.399f, -150.183f, -1251.399f, -181.0471f, 1247.308f, -181.0471f, -1247.308f,
     -64.28058f, 876.3232f, -64.28058f, -876.3232f, -93.32609f, 873.7074f, -93.32609f, -873.7074f,
     -568.9706f, 3077.698f, -568.9706f, -3077.698f, -384.0368f, 3106.198f, -384.0368f, -3106.198f,
     -48.08696f, 515.4821f, -48.08696f, -515.4821f, -46.29327f, 515.6463f, -46.29327f, -515.6463f,
     -17.10759f, 268.0832f, -17.10759f, -268.0832f, -24.48787f, 267.5101f, -24.48787f, -267.5101f,
     -71.00865f, 502.554f, -71.00865f, -502.554f, -55.3861f, 504.5147f, -55.3861f, -504.5147f,
     -52.95092f, 382.8556f, -52.95092f, -382.8556f, -41.5313f, 384.2621f, -41.5313f, -384.2621f,
     -178.1547f, 2465.388f, -178.1547f, -2465.388f, -234.561f, 2460.662f, -234.561f, -2460.662f,
     -34.25851f, 379.1459f, -34.25851f, -379.1459f, -24.69176f, 379.8889f, -24.69176f, -379.8889f,
     -130.6747f, 649.3769f, -130.6747f, -649.3769f, -120.9645f, 651.2556f, -120.9645f, -651.2556f,
     -13.73957f, 241.2215f, -13.73957f, -241.2215f, -20.90281f, 240.7066f, -20.90281f, -240.7066f,
     -81.62077f, 1829.181f, -81.62077f, -1829.181f, -127.0873f, 1826.585f, -127.0873f, -1826.585f,
     -952.6497f, 1158.645f, -952.6497f, -1158.645f, -535.7143f, 1401.075f, -535.7143f, -1401.075f,
     -1466.667f, 8676.917f, -1466.667f, -8676.917f, -3200.0f, 3577.709f, -3200.0f, -3577.709f,
     -1430.0f, 11350.27f, -1430.0f, -11350.27f, -2492.308f, 5981.538f, -2492.308f, -5981.538f,
     -2992.0f, 14657.75f, -2992.0f, -14657.75f, -4800.0f, 7183.982f, -4800.0f, -7183.982f,
     -884.4095f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     -20.83878f, 0.0f, -1224210.0f, 0.0f, -5.880686f, 0.0f, -850.3938f, 0.0f,
     -0.000924962f}},
    {179, {
     0.0f, 0.0f, 0.0f, 0.0f, -43.75f, 54.64373f, -43.75f, -54.64373f,
     -44.45699f, 89.57442f, -44.45699f, -89.57442f, -25.0f, 96.82458f, -25.0f, -96.82458f,
     -54.99224f, 878.2801f, -54.99224f, -878.2801f, -73.33333f, 876.9391f, -73.33333f, -876.9391f,
     -128.8699f, 534.6892f, -128.8699f, -534.6892f, -229.1667f, 499.9826f, -229.1667f, -499.9826f,
     -175.0869f, 965.7008f, -175.0869f, -965.7008f, -153.0242f, 969.4416f, -153.0242f, -969.4416f,
     -756.0337f, 3715.426f, -756.0337f, -3715.426f, -537.6743f, 3753.25f, -537.6743f, -3753.25f,
     -33.18154f, 253.3786f, -33.18154f, -253.3786f, -43.52611f, 251.8078f, -43.52611f, -251.8078f,
     -187.8915f, 2655.956f, -187.8915f, -2655.956f, -218.5623f, 2653.608f, -218.5623f, -2653.608f,
     -929.0759f, 4750.164f, -929.0759f, -4750.164f, -830.0872f, 4768.459f, -830.0872f, -4768.459f,
     -170.5547f, 2045.757f, -170.5547f, -2045.757f, -216.5951f, 2041.396f, -216.5951f, -2041.396f,
     -24.51264f, 308.82f, -24.51264f, -308.82f, -20.4335f, 309.1167f, -20.4335f, -309.1167f,
     -395.1485f, 2536.942f, -395.1485f, -2536.942f, -351.1878f, 2543.4f, -351.1878f, -2543.4f,
     -148.8782f, 2804.308f, -148.8782f, -2804.308f, -214.733f, 2800.035f, -214.733f, -2800.035f,
     -39.21583f, 553.1664f, -39.21583f, -553.1664f, -37.13319f, 553.3101f, -37.13319f, -553.3101f,
     -245.9534f, 1988.166f, -245.9534f, -1988.166f, -286.7553f, 1982.692f, -286.7553f, -1982.692f,
     -87.71042f, 1612.465f, -87.71042f, -1612.465f, -104.0343f, 1611.494f, -104.0343f, -1611.494f,
     -98.53565f, 1149.527f, -98.53565f, -1149.527f, -98.38173f, 1149.54f, -98.38173f, -1149.54f,
     -1513.433f, 2590.274f, -1513.433f, -2590.274f, -1071.429f, 2802.149f, -1071.429f, -2802.149f,
     -1750.0f, 10353.14f, -1750.0f, -10353.14f, -3866.667f, 4323.065f, -3866.667f, -4323.065f,
     -1706.25f, 13542.94f, -1706.25f, -13542.94f, -3011.538f, 7227.692f, -3011.538f, -7227.692f,
     -3570.0f, 17489.36f, -3570.0f, -17489.36f, -5800.0f, 8680.645f, -5800.0f, -8680.645f,
     -931.0151f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     -16.06126f, 0.0f, -2.320853e+07f, 0.0f, -5.475071f, 0.0f, -895.2068f, 0.0f,
     -4.66803e-05f}},
    {178, {
     0.0f, 0.0f, 0.0f, 0.0f, -33.33333f, 49.88877f, -33.33333f, -49.88877f,
     -53.16963f, 78.72732f, -53.16963f, -78.72732f, -23.75f, 91.98335f, -23.75f, -91.98335f,
     -69.99013f, 1117.811f, -69.99013f, -1117.811f, -93.33333f, 1116.104f, -93.33333f, -1116.104f,
     -231.6791f, 660.5489f, -231.6791f, -660.5489f, -291.6667f, 636.3415f, -291.6667f, -636.3415f,
     -132.2258f, 1955.849f, -132.2258f, -1955.849f, -136.9097f, 1955.527f, -136.9097f, -1955.527f,
     -141.6768f, 1759.873f, -141.6768f, -1759.873f, -163.8307f, 1757.949f, -163.8307f, -1757.949f,
     -118.0478f, 633.0486f, -118.0478f, -633.0486f, -94.02739f, 637.0594f, -94.02739f, -637.0594f,
     -815.0721f, 3494.009f, -815.0721f, -3494.009f, -592.3286f, 3538.586f, -592.3286f, -3538.586f,
     -25.64995f, 533.9625f, -25.64995f, -533.9625f, -38.14029f, 533.2159f, -38.14029f, -533.2159f,
     -201.4392f, 2080.918f, -201.4392f, -2080.918f, -235.2602f, 2077.366f, -235.2602f, -2077.366f,
     -104.5347f, 1510.793f, -104.5347f, -1510.793f, -97.49489f, 1511.264f, -97.49489f, -1511.264f,
     -158.0045f, 1140.49f, -158.0045f, -1140.49f, -195.988f, 1134.58f, -195.988f, -1134.58f,
     -68.48844f, 920.1898f, -68.48844f, -920.1898f, -68.81982f, 920.1651f, -68.81982f, -920.1651f,
     -23.5129f, 253.7031f, -23.5129f, -253.7031f, -18.76384f, 254.0985f, -18.76384f, -254.0985f,
     -143.8007f, 1544.039f, -143.8007f, -1544.039f, -119.9621f, 1546.074f, -119.9621f, -1546.074f,
     -21.46426f, 207.3555f, -21.46426f, -207.3555f, -17.04876f, 207.7651f, -17.04876f, -207.7651f,
     -246.216f, 2245.445f, -246.216f, -2245.445f, -207.031f, 2249.396f, -207.031f, -2249.396f,
     -809.3092f, 1607.799f, -809.3092f, -1607.799f, -642.8571f, 1681.29f, -642.8571f, -1681.29f,
     -1083.333f, 6409.086f, -1083.333f, -6409.086f, -2266.667f, 2534.21f, -2266.667f, -2534.21f,
     -1056.25f, 8383.724f, -1056.25f, -8383.724f, -1765.385f, 4236.923f, -1765.385f, -4236.923f,
     -2210.0f, 10826.74f, -2210.0f, -10826.74f, -3400.0f, 5088.654f, -3400.0f, -5088.654f,
     -840.3728f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     14.72849f, 0.0f, -73665.63f, 0.0f, -5.424573f, 0.0f, -808.0507f, 0.0f,
     0.00759723f}},
    {242, {
     0.0f, 0.0f, 0.0f, 0.0f, -64.28571f, 62.98688f, -64.28571f, -62.98688f,
     -45.90747f, 121.6244f, -45.90747f, -121.6244f, -32.5f, 125.872f, -32.5f, -125.872f,
     -89.98731f, 1437.186f, -89.98731f, -1437.186f, -120.0f, 1434.991f, -120.0f, -1434.991f,
     -297.8731f, 849.2771f, -297.8731f, -849.2771f, -375.0f, 818.1534f, -375.0f, -818.1534f,
     -86.07415f, 1517.899f, -86.07415f, -1517.899f, -102.614f, 1516.871f, -102.614f, -1516.871f,
     -176.5388f, 1907.467f, -176.5388f, -1907.467f, -167.6779f, 1908.266f, -167.6779f, -1908.266f,
     -167.9492f, 1450.072f, -167.9492f, -1450.072f, -191.7458f, 1447.117f, -191.7458f, -1447.117f,
     -648.1345f, 2691.281f, -648.1345f, -2691.281f, -511.3467f, 2720.587f, -511.3467f, -2720.587f,
     -31.59023f, 325.3325f, -31.59023f, -325.3325f, -29.23595f, 325.5525f, -29.23595f, -325.5525f,
     -258.6097f, 3298.303f, -258.6097f, -3298.303f, -216.0472f, 3301.364f, -216.0472f, -3301.364f,
     -91.59822f, 1819.993f, -91.59822f, -1819.993f, -121.9651f, 1818.21f, -121.9651f, -1818.21f,
     -507.3512f, 6317.4f, -507.3512f, -6317.4f, -431.2005f, 6323.054f, -431.2005f, -6323.054f,
     -127.3117f, 2271.292f, -127.3117f, -2271.292f, -149.6483f, 2269.93f, -149.6483f, -2269.93f,
     -112.4871f, 954.8817f, -112.4871f, -954.8817f, -103.1767f, 955.9325f, -103.1767f, -955.9325f,
     -25.90928f, 318.441f, -25.90928f, -318.441f, -38.31435f, 317.1876f, -38.31435f, -317.1876f,
     -44.99005f, 329.2222f, -44.99005f, -329.2222f, -45.36545f, 329.1707f, -45.36545f, -329.1707f,
     -18.61558f, 398.7076f, -18.61558f, -398.7076f, -28.48711f, 398.124f, -28.48711f, -398.124f,
     -1584.893f, 2308.271f, -1584.893f, -2308.271f, -1000.0f, 2615.339f, -1000.0f, -2615.339f,
     -1833.333f, 10846.15f, -1833.333f, -10846.15f, -4000.0f, 4472.136f, -4000.0f, -4472.136f,
     -1787.5f, 14187.84f, -1787.5f, -14187.84f, -3115.385f, 7476.923f, -3115.385f, -7476.923f,
     -3740.0f, 18322.18f, -3740.0f, -18322.18f, -6000.0f, 8979.978f, -6000.0f, -8979.978f,
     -876.6677f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     -12.9461f, 0.0f, -2442209.0f, 0.0f, -5.281263f, 0.0f, -842.9497f, 0.0f,
     0.000379463f}},
    {245, {
     0.0f, 0.0f, 0.0f, 0.0f, -57.14286f, 55.98834f, -57.14286f, -55.98834f,
     -47.5468f, 110.1785f, -47.5468f, -110.1785f, -30.0f, 116.1895f, -30.0f, -116.1895f,
     -119.9831f, 1916.247f, -119.9831f, -1916.247f, -160.0f, 1913.322f, -160.0f, -1913.322f,
     -315.4787f, 1157.788f, -315.4787f, -1157.788f, -500.0f, 1090.871f, -500.0f, -1090.871f,
     -312.9402f, 2803.073f, -312.9402f, -2803.073f, -400.9229f, 2791.847f, -400.9229f, -2791.847f,
     -45.63325f, 495.7237f, -45.63325f, -495.7237f, -53.00502f, 494.9898f, -53.00502f, -494.9898f,
     -24.53554f, 475.6219f, -24.53554f, -475.6219f, -29.98215f, 475.3097f, -29.98215f, -475.3097f,
     -58.69892f, 917.6312f, -58.69892f, -917.6312f, -72.27414f, 916.6619f, -72.27414f, -916.6619f,
     -164.7725f, 2720.564f, -164.7725f, -2720.564f, -229.2503f, 2715.891f, -229.2503f, -2715.891f,
     -243.3246f, 2768.887f, -243.3246f, -2768.887f, -214.0189f, 2771.307f, -214.0189f, -2771.307f,
     -40.93477f, 469.3248f, -40.93477f, -469.3248f, -39.84023f, 469.419f, -39.84023f, -469.419f,
     -23.53377f, 298.6835f, -23.53377f, -298.6835f, -36.30185f, 297.4018f, -36.30185f, -297.4018f,
     -112.1384f, 950.39f, -112.1384f, -950.39f, -93.11847f, 952.4416f, -93.11847f, -952.4416f,
     -549.7511f, 2672.558f, -549.7511f, -2672.558f, -493.2312f, 2683.564f, -493.2312f, -2683.564f,
     -76.81522f, 1522.483f, -76.81522f, -1522.483f, -111.6756f, 1520.324f, -111.6756f, -1520.324f,
     -37.69418f, 316.1477f, -37.69418f, -316.1477f, -25.25832f, 317.3834f, -25.25832f, -317.3834f,
     -233.1477f, 2653.02f, -233.1477f, -2653.02f, -200.2325f, 2655.707f, -200.2325f, -2655.707f,
     -899.2324f, 1786.444f, -899.2324f, -1786.444f, -714.2857f, 1868.1f, -714.2857f, -1868.1f,
     -1250.0f, 7395.1f, -1250.0f, -7395.1f, -2666.667f, 2981.424f, -2666.667f, -2981.424f,
     -1218.75f, 9673.528f, -1218.75f, -9673.528f, -2076.923f, 4984.615f, -2076.923f, -4984.615f,
     -2550.0f, 12492.4f, -2550.0f, -12492.4f, -4000.0f, 5986.652f, -4000.0f, -5986.652f,
     -973.2805f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     12.18743f, 0.0f, -848535.2f, 0.0f, -6.271436f, 0.0f, -935.8466f, 0.0f,
     0.00125683f}},
    {36, {
     0.0f, 0.0f, 0.0f, 0.0f, -36.11111f, 54.04616f, -36.11111f, -54.04616f,
     -47.38748f, 82.33727f, -47.38748f, -82.33727f, -23.75f, 91.98335f, -23.75f, -91.98335f,
     -49.99295f, 798.4364f, -49.99295f, -798.4364f, -66.66667f, 797.2174f, -66.66667f, -797.2174f,
     -117.1544f, 486.0811f, -117.1544f, -486.0811f, -208.3333f, 454.5297f, -208.3333f, -454.5297f,
     -12.66093f, 214.1657f, -12.66093f, -214.1657f, -14.88332f, 214.0227f, -14.88332f, -214.0227f,
     -19.86687f, 329.379f, -19.86687f, -329.379f, -24.37361f, 329.0762f, -24.37361f, -329.0762f,
     -61.64874f, 478.939f, -61.64874f, -478.939f, -54.65329f, 479.7877f, -54.65329f, -479.7877f,
     -163.5836f, 1392.421f, -163.5836f, -1392.421f, -181.9799f, 1390.137f, -181.9799f, -1390.137f,
     -225.7888f, 1932.122f, -225.7888f, -1932.122f, -181.5668f, 1936.778f, -181.5668f, -1936.778f,
     -100.6957f, 1542.869f, -100.6957f, -1542.869f, -111.6604f, 1542.115f, -111.6604f, -1542.115f,
     -101.7992f, 747.369f, -101.7992f, -747.369f, -70.84527f, 750.9357f, -70.84527f, -750.9357f,
     -716.5237f, 2946.423f, -716.5237f, -2946.423f, -488.5977f, 2992.672f, -488.5977f, -2992.672f,
     -577.6672f, 4150.132f, -577.6672f, -4150.132f, -706.495f, 4130.152f, -706.495f, -4130.152f,
     -23.57248f, 335.4265f, -23.57248f, -335.4265f, -21.47809f, 335.5671f, -21.47809f, -335.5671f,
     -127.1452f, 593.2522f, -127.1452f, -593.2522f, -90.08798f, 599.9985f, -90.08798f, -599.9985f,
     -99.54656f, 601.3882f, -99.54656f, -601.3882f, -86.0117f, 603.4727f, -86.0117f, -603.4727f,
     -207.8777f, 1985.283f, -207.8777f, -1985.283f, -172.0785f, 1988.706f, -172.0785f, -1988.706f,
     -1397.22f, 1699.346f, -1397.22f, -1699.346f, -785.7143f, 2054.91f, -785.7143f, -2054.91f,
     -1500.0f, 8874.12f, -1500.0f, -8874.12f, -3333.333f, 3726.78f, -3333.333f, -3726.78f,
     -1462.5f, 11608.23f, -1462.5f, -11608.23f, -2596.154f, 6230.769f, -2596.154f, -6230.769f,
     -3060.0f, 14990.88f, -3060.0f, -14990.88f, -5000.0f, 7483.315f, -5000.0f, -7483.315f,
     -932.9244f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     12.01332f, 0.0f, -1006976.0f, 0.0f, -5.203448f, 0.0f, -897.0427f, 0.0f,
     0.000763793f}},
    {39, {
     0.0f, 0.0f, 0.0f, 0.0f, -33.33333f, 49.88877f, -33.33333f, -49.88877f,
     -50.37123f, 74.58378f, -50.37123f, -74.58378f, -22.5f, 87.14213f, -22.5f, -87.14213f,
     -64.99083f, 1037.967f, -64.99083f, -1037.967f, -86.66667f, 1036.383f, -86.66667f, -1036.383f,
     -191.7353f, 621.0777f, -191.7353f, -621.0777f, -270.8333f, 590.8886f, -270.8333f, -590.8886f,
     -211.9187f, 1754.145f, -211.9187f, -1754.145f, -151.3148f, 1760.408f, -151.3148f, -1760.408f,
     -133.3133f, 957.155f, -133.3133f, -957.155f, -92.96654f, 961.9123f, -92.96654f, -961.9123f,
     -48.07701f, 1005.1f, -48.07701f, -1005.1f, -74.37176f, 1003.497f, -74.37176f, -1003.497f,
     -217.9064f, 2786.492f, -217.9064f, -2786.492f, -284.4902f, 2780.483f, -284.4902f, -2780.483f,
     -131.0982f, 2964.375f, -131.0982f, -2964.375f, -200.3885f, 2960.498f, -200.3885f, -2960.498f,
     -74.50825f, 1003.29f, -74.50825f, -1003.29f, -96.7119f, 1001.393f, -96.7119f, -1001.393f,
     -156.0663f, 1331.911f, -156.0663f, -1331.911f, -115.7902f, 1336.015f, -115.7902f, -1336.015f,
     -44.33344f, 662.0861f, -44.33344f, -662.0861f, -48.81633f, 661.7706f, -48.81633f, -661.7706f,
     -25.30645f, 224.2094f, -25.30645f, -224.2094f, -22.38989f, 224.5194f, -22.38989f, -224.5194f,
     -57.46472f, 424.4773f, -57.46472f, -424.4773f, -48.02566f, 425.6486f, -48.02566f, -425.6486f,
     -24.21296f, 289.3092f, -24.21296f, -289.3092f, -24.25442f, 289.3058f, -24.25442f, -289.3058f,
     -66.18468f, 577.5923f, -66.18468f, -577.5923f, -93.3844f, 573.8229f, -93.3844f, -573.8229f,
     -188.7299f, 2603.711f, -188.7299f, -2603.711f, -197.7402f, 2603.042f, -197.7402f, -2603.042f,
     -857.6121f, 1467.822f, -857.6121f, -1467.822f, -607.1429f, 1587.885f, -607.1429f, -1587.885f,
     -1166.667f, 6902.093f, -1166.667f, -6902.093f, -2533.333f, 2832.353f, -2533.333f, -2832.353f,
     -1137.5f, 9028.626f, -1137.5f, -9028.626f, -1973.077f, 4735.385f, -1973.077f, -4735.385f,
     -2380.0f, 11659.57f, -2380.0f, -11659.57f, -3800.0f, 5687.319f, -3800.0f, -5687.319f,
     -705.4317f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     -18.7309f, 0.0f, -446321.9f, 0.0f, -6.413695f, 0.0f, -678.2997f, 0.0f,
     0.00156206f}},
    {407, {
     0.0f, 0.0f, 0.0f, 0.0f, -27.14286f, 26.59446f, -27.14286f, -26.59446f,
     -27.73563f, 64.27079f, -27.73563f, -64.27079f, -17.5f, 67.77721f, -17.5f, -67.77721f,
     -29.99577f, 479.0618f, -29.99577f, -479.0618f, -40.0f, 478.3304f, -40.0f, -478.3304f,
     -99.29103f, 283.0924f, -99.29103f, -283.0924f, -125.0f, 272.7178f, -125.0f, -272.7178f,
     -204.6997f, 2260.47f, -204.6997f, -2260.47f, -268.0098f, 2253.841f, -268.0098f, -2253.841f,
     -185.7876f, 1684.238f, -185.7876f, -1684.238f, -196.567f, 1683.014f, -196.567f, -1683.014f,
     -105.5506f, 661.4202f, -105.5506f, -661.4202f, -79.85213f, 665.0122f, -79.85213f, -665.0122f,
     -288.6297f, 1530.925f, -288.6297f, -1530.925f, -299.2024f, 1528.894f, -299.2024f, -1528.894f,
     -511.5469f, 4813.648f, -511.5469f, -4813.648f, -534.145f, 4811.192f, -534.145f, -4811.192f,
     -192.8376f, 1981.764f, -192.8376f, -1981.764f, -135.9211f, 1986.479f, -135.9211f, -1986.479f,
     -206.9894f, 2938.43f, -206.9894f, -2938.43f, -275.7978f, 2932.771f, -275.7978f, -2932.771f,
     -153.3894f, 2126.995f, -153.3894f, -2126.995f, -230.685f, 2120.005f, -230.685f, -2120.005f,
     -105.5918f, 723.0767f, -105.5918f, -723.0767f, -84.36922f, 725.859f, -84.36922f, -725.859f,
     -241.2963f, 1916.434f, -241.2963f, -1916.434f, -191.7123f, 1922.028f, -191.7123f, -1922.028f,
     -303.5738f, 3133.511f, -303.5738f, -3133.511f, -392.3819f, 3123.633f, -392.3819f, -3123.633f,
     -104.0087f, 999.834f, -104.0087f, -999.834f, -103.9283f, 999.8424f, -103.9283f, -999.8424f,
     -178.9351f, 1277.3f, -178.9351f, -1277.3f, -121.5679f, 1284.03f, -121.5679f, -1284.03f,
     -404.6546f, 803.8997f, -404.6546f, -803.8997f, -321.4286f, 840.6448f, -321.4286f, -840.6448f,
     -1416.667f, 8381.113f, -1416.667f, -8381.113f, -3000.0f, 3354.102f, -3000.0f, -3354.102f,
     -1381.25f, 10963.33f, -1381.25f, -10963.33f, -2336.538f, 5607.692f, -2336.538f, -5607.692f,
     -2890.0f, 14158.05f, -2890.0f, -14158.05f, -4500.0f, 6734.983f, -4500.0f, -6734.983f,
     -678.599f, 0.0f, -30000.0f, 0.0f, -80911.43f, 0.0f, -97093.71f, 0.0f,
     14.03435f, 0.0f, -30000.0f, 0.0f, -5.884862f, 0.0f, -652.499f, 0.0f,
     -0.113314f}},
    {411, {
     0.0f, 0.0f, 0.0f, 0.0f, -27.14286f, 26.59446f, -27.14286f, -26.59446f,
     -26.48508f, 70.16795f, -26.48508f, -70.16795f, -18.75f, 72.61844f, -18.75f, -72.61844f,
     -34.99506f, 558.9055f, -34.99506f, -558.9055f, -46.66667f, 558.0522f, -46.66667f, -558.0522f,
     -115.8395f, 330.2744f, -115.8395f, -330.2744f, -145.8333f, 318.1708f, -145.8333f, -318.1708f,
     -635.9599f, 7138.35f, -635.9599f, -7138.35f, -713.9118f, 7130.976f, -713.9118f, -7130.976f,
     -28.63326f, 420.5237f, -28.63326f, -420.5237f, -35.14826f, 420.0293f, -35.14826f, -420.0293f,
     -150.6505f, 562.4021f, -150.6505f, -562.4021f, -113.7485f, 571.0104f, -113.7485f, -571.0104f,
     -73.10466f, 743.3963f, -73.10466f, -743.3963f, -56.2752f, 744.8594f, -56.2752f, -744.8594f,
     -580.8329f, 7369.089f, -580.8329f, -7369.089f, -518.8237f, 7373.714f, -518.8237f, -7373.714f,
     -201.9752f, 1337.672f, -201.9752f, -1337.672f, -178.1135f, 1341.058f, -178.1135f, -1341.058f,
     -132.5359f, 887.1487f, -132.5359f, -887.1487f, -138.1675f, 886.2891f, -138.1675f, -886.2891f,
     -73.07652f, 813.4163f, -73.07652f, -813.4163f, -90.06323f, 811.711f, -90.06323f, -811.711f,
     -235.6368f, 1649.341f, -235.6368f, -1649.341f, -304.2747f, 1638.068f, -304.2747f, -1638.068f,
     -357.5085f, 4024.968f, -357.5085f, -4024.968f, -438.1107f, 4016.994f, -438.1107f, -4016.994f,
     -270.2192f, 4136.922f, -270.2192f, -4136.922f, -363.667f, 4129.757f, -363.667f, -4129.757f,
     -61.40464f, 938.0344f, -61.40464f, -938.0344f, -61.682f, 938.0162f, -61.682f, -938.0162f,
     -19.15498f, 239.9478f, -19.15498f, -239.9478f, -22.01396f, 239.7024f, -22.01396f, -239.7024f,
     -4631.859f, 4560.25f, -4631.859f, -4560.25f, -2321.429f, 6071.324f, -2321.429f, -6071.324f,
     -2333.333f, 13804.19f, -2333.333f, -13804.19f, -6333.333f, 7080.882f, -6333.333f, -7080.882f,
     -2275.0f, 18057.25f, -2275.0f, -18057.25f, -4932.692f, 11838.46f, -4932.692f, -11838.46f,
     -4760.0f, 23319.14f, -4760.0f, -23319.14f, -9500.0f, 14218.3f, -9500.0f, -14218.3f,
     -914.8339f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     -21.41877f, 0.0f, -53829.14f, 0.0f, -5.757228f, 0.0f, -879.648f, 0.0f,
     -0.0810482f}},
    {292, {
     0.0f, 0.0f, 0.0f, 0.0f, -75.0f, 93.67497f, -75.0f, -93.67497f,
     -67.35796f, 156.0862f, -67.35796f, -156.0862f, -42.5f, 164.6018f, -42.5f, -164.6018f,
     -159.9774f, 2554.997f, -159.9774f, -2554.997f, -213.3333f, 2551.096f, -213.3333f, -2551.096f,
     -471.9639f, 1528.807f, -471.9639f, -1528.807f, -666.6667f, 1454.495f, -666.6667f, -1454.495f,
     -177.1528f, 2144.445f, -177.1528f, -2144.445f, -233.4134f, 2139.052f, -233.4134f, -2139.052f,
     -98.60099f, 1341.234f, -98.60099f, -1341.234f, -116.2147f, 1339.823f, -116.2147f, -1339.823f,
     -107.4508f, 978.8222f, -107.4508f, -978.8222f, -73.61099f, 981.947f, -73.61099f, -981.947f,
     -680.1482f, 3756.995f, -680.1482f, -3756.995f, -499.6664f, 3785.227f, -499.6664f, -3785.227f,
     -270.3739f, 1546.859f, -270.3739f, -1546.859f, -208.5665f, 1556.398f, -208.5665f, -1556.398f,
     -52.90022f, 444.8248f, -52.90022f, -444.8248f, -40.55923f, 446.1194f, -40.55923f, -446.1194f,
     -22.51037f, 237.7592f, -22.51037f, -237.7592f, -21.62331f, 237.8416f, -21.62331f, -237.8416f,
     -152.411f, 1950.012f, -152.411f, -1950.012f, -148.573f, 1950.308f, -148.573f, -1950.308f,
     -19.48618f, 227.3974f, -19.48618f, -227.3974f, -21.4442f, 227.2211f, -21.4442f, -227.2211f,
     -142.451f, 1026.908f, -142.451f, -1026.908f, -118.243f, 1029.976f, -118.243f, -1029.976f,
     -17.69744f, 388.3112f, -17.69744f, -388.3112f, -27.04227f, 387.7724f, -27.04227f, -387.7724f,
     -14.38758f, 229.5428f, -14.38758f, -229.5428f, -15.0372f, 229.5012f, -15.0372f, -229.5012f,
     -36.47863f, 466.9581f, -36.47863f, -466.9581f, -43.66145f, 466.3414f, -43.66145f, -466.3414f,
     -508.0798f, 617.9441f, -508.0798f, -617.9441f, -285.7143f, 747.2398f, -285.7143f, -747.2398f,
     -1300.0f, 7690.904f, -1300.0f, -7690.904f, -2666.667f, 2981.424f, -2666.667f, -2981.424f,
     -1267.5f, 10060.47f, -1267.5f, -10060.47f, -2076.923f, 4984.615f, -2076.923f, -4984.615f,
     -2652.0f, 12992.09f, -2652.0f, -12992.09f, -4000.0f, 5986.652f, -4000.0f, -5986.652f,
     -952.6458f, 0.0f, -30000.0f, 0.0f, -40000.0f, 0.0f, -48000.0f, 0.0f,
     20.85553f, 0.0f, -133153.0f, 0.0f, -6.147949f, 0.0f, -916.0056f, 0.0f,
     -0.00367881f}},
};

// s_CabFilterMap of the setups' combinations; the rest of the library is held by no setup.
constexpr struct {
    // Searched from the front by FilterRow. A row number given here needs an entry in kRows as
    // well, or SetCabinet finds no data and sets the gains to zero.
    int cabinet, speaker, mic, row;
} kMap[] = {{3, 4, 0, 158}, {5, 4, 0, 221}, {6, 4, 0, 179}, {6, 4, 4, 178}, {9, 4, 0, 242}, {9, 4, 3, 245},
            {13, 4, 0, 36}, {13, 4, 3, 39}, {18, 4, 0, 407}, {18, 4, 4, 411}, {8, 1, 0, 292}};

// Tap gains are powers of -0.7305136.
constexpr float kTap1 = -0.7305136f, kTap2 = 0.5336501f, kTap3 = -0.3898386f;
// Share of the summed taps of both lines that returns into each line. The tap gains 1, 0.7305,
// 0.5337 and 0.3898 add up to about 2.654 per line, or 5.308 for both, and times 0.16 that is
// about 0.85. As this stays below one the tail dies away; above about 0.188 the bound no longer
// holds.
constexpr float kRoomFeedback = 0.16f;
// A tap sum at or above this level, about -72 dB, keeps the effect reporting a signal after its
// input has stopped.
constexpr float kRoomFloor = 0.000244140625f; // 2^-12

// Decibels to a factor through the exponential table, as every effect does.
float dB(double x) noexcept
{
    // 0 dB lands on table position 1200, and about 6.02 dB, a doubling, moves the position by 60.
    // SetCabinet calls ExpTable::init before its first use of this.
    return OV::AB::ExpTable::lookup(1200.0 + 9.96578407 * x);
}

// Lines come in pairs, so an odd channel count is rounded up: 3 gives 4, while 4 and 0 stay as
// they are.
int evenCount(int channels) noexcept
{
    return channels + (channels & 1);
}

} // namespace

// The position in this table is the cabinetType that SetCabinet takes, and the polarity choices
// there name entries by that position, so inserting or reordering entries changes signs as well as
// the selection. The first three numbers are the key FilterRow looks up. The fourth is shared by
// entries that differ only in the microphone position.
const BEffectCabinet::Setup BEffectCabinet::s_Setups[kNumSetups] = {
    {3, 4, 0, 0, "2x12", "Tweed Green", "(On Axis)"},  {5, 4, 0, 1, "2x12", "Brit 60s", "(On Axis)"},
    {6, 4, 0, 2, "2x12", "Chief Orlan", "(On Axis)"},  {6, 4, 4, 2, "2x12", "Chief Orlan", "(Back)"},
    {9, 4, 0, 3, "4x10", "Tweed Alnico", "(On Axis)"}, {9, 4, 3, 3, "4x10", "Tweed Alnico", "(Far)"},
    {13, 4, 0, 4, "4x12", "UK 70s", "(On Axis)"},      {13, 4, 3, 4, "4x12", "UK 70s", "(Far)"},
    {18, 4, 0, 5, "4x10", "Bass-WR", "(On Axis)"},     {18, 4, 4, 5, "4x10", "Bass-WR", "(Horn)"},
    {8, 1, 0, 6, "Closed", "Vortel", "(On Axis)"},
};

// Turns a setup's key into a library row number, for example (6, 4, 4) into 178. A combination
// without a row gives -1, which FilterRowData in turn answers with a null pointer, so the two
// calls can be chained without a check between them.
int BEffectCabinet::FilterRow(int cabinet, int speaker, int mic) noexcept
{
    for (const auto& m : kMap)
        if (m.cabinet == cabinet && m.speaker == speaker && m.mic == mic)
            return m.row;
    return -1;
}

// The pointer refers to constant static data, so it stays valid for the whole run and nobody frees
// it.
const float* BEffectCabinet::FilterRowData(int row) noexcept
{
    for (const auto& r : kRows)
        if (r.row == row)
            return r.data;
    return nullptr;
}

float BEffectCabinet::NatToUnity_TB(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BEffectCabinet::UnityToNat_TB(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }

// No delay memory is taken here; it comes with the first channel count or with one of the pool
// methods. The pool is set first because the block has to be allocated from and returned to the
// same one.
BEffectCabinet::BEffectCabinet() noexcept
{
    m_pool = BPoolMem::globalPoolMem;
    m_delayMem.UsePoolAlloc(m_pool);
    m_freshReset = false;
}

BEffectCabinet::~BEffectCabinet()
{
    DiscardDelayMem();
}

// Downcast by class id instead of by RTTI. A null object or another id gives null, so the caller
// has to test the result.
BEffectCabinet* BEffectCabinet::OfClassId(BSoundObj* object) noexcept
{
    constexpr std::int32_t kClassId = kClassIdBase | (23 << 8);
    return object != nullptr && object->classId == kClassId ? static_cast<BEffectCabinet*>(object) : nullptr;
}

// ---- set-up ------------------------------------------------------------------------------------

void BEffectCabinet::Initialize(float rate)
{
    // The base stores the rate first, since SetSampleRate below reads the member and not the
    // argument.
    BSoundObj::UpdateSampleRate(rate);
    Reset();
    // Values that no built filter has, so the first CopyCoefficients from a built object sees a
    // difference and has the filters set up.
    m_row = -1;
    m_sizeScale = -1.0f;
    m_setup = -1;
    // Reset has just raised this request; it is withdrawn because the targets are cleared below
    // and there is nothing to ramp to yet.
    m_smoothRequest = false;
    m_rampLeft = 0;
    m_fade = kFadeIdle;
    std::memset(m_gainCur, 0, sizeof(m_gainCur));
    std::memset(m_gainInc, 0, sizeof(m_gainInc));
    std::memset(m_gainTarget, 0, sizeof(m_gainTarget));
    std::memset(m_toneCur, 0, sizeof(m_toneCur));
    std::memset(m_toneInc, 0, sizeof(m_toneInc));
    std::memset(m_toneTarget, 0, sizeof(m_toneTarget));
    std::memset(m_b1, 0, sizeof(m_b1));
    std::memset(m_b2, 0, sizeof(m_b2));
    std::memset(m_c, 0, sizeof(m_c));
    std::memset(m_d, 0, sizeof(m_d));
    // Wipes the line pointers too. This has to come before SetSampleRate, which sets them again
    // when it renews an allocated block.
    clearPairStates(true);
    SetSampleRate(sampleRate);
}

// Lengths, taps and ramp times follow the new rate at once, but the filter coefficients do not:
// they are computed from the rate inside SetCabinet and fit again only after it has run.
void BEffectCabinet::UpdateSampleRate(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    SetSampleRate(sampleRate);
}

// Derives everything that counts in frames: ramp length, line length, taps and the room's filter
// coefficients. A rate of zero, a negative one or NaN fails the test below and leaves the earlier
// values in place.
void BEffectCabinet::SetSampleRate(float fs) noexcept
{
    if (!(fs > 0.0f))
        return;
    // Gains and tone ramp over about 50 ms, counted in control steps of 32 frames. At 48000 Hz
    // that is 75 steps, so the step factor is 1/2400 per frame. The 32 must agree with
    // kControlStepFrames, or a ramp would end short of its target or run past it.
    m_rampPeriods = std::max(1, static_cast<int>(0.05f * fs * 0.03125f + 0.5f));
    m_stepFactor = 1.0f / static_cast<float>(m_rampPeriods * 32);
    m_omegaScale = 6.283f / fs;
    const int m = static_cast<int>(std::log(0.0450186208 * fs) / 0.693147182);
    m_lineLength = 1 << std::clamp(m + 1, 1, 24);
    m_mask = m_lineLength - 1;
    // A shorter line may leave the old position past its end, so it is folded back into range.
    m_writePos &= m_mask;
    // The echoes held at the old rate are dropped: the block is taken anew at the new size and
    // asked for zeroed. Without a block nothing is allocated here.
    if (m_delayMem.IsAllocated()) {
        m_delayMem.Free();
        takeDelayMem(true);
    }
    for (int j = 0; j < 4; ++j) {
        // The eight delays form one series from 15 ms with a factor of 1.17, dealt out alternately
        // to left and right so that no echo falls on both sides together. At 48000 Hz the left
        // taps are 720, 985, 1349 and 1846 frames, the right ones 842, 1153, 1578 and 2160.
        m_tapsLeft[j] = static_cast<std::int32_t>(0.015 * fs * std::pow(1.17, 2 * j));
        m_tapsRight[j] = static_cast<std::int32_t>(0.015 * fs * std::pow(1.17, 2 * j + 1));
    }
    // One-pole coefficients for the filters in front of the lines, at about 262 Hz and 1109 Hz. At
    // 48000 Hz they come to 0.034 and 0.145. The cap at 1 keeps the update from overshooting at
    // very low rates.
    m_roomHpCoef = std::min(1.0f, 6.283f * 261.627f / fs);
    m_roomLpCoef = std::min(1.0f, 6.283f * 1108.738f / fs);
}

void BEffectCabinet::Reset()
{
    BEffectBase::Reset();
    // Lets the next CopyCoefficients take over a changed row or size without a fade-out, as there
    // is no sound left to interrupt. A changed setup still goes through the rebuild.
    m_freshReset = true;
    // Clears the filter memories but keeps the line pointers, since the block itself stays and is
    // only zeroed below.
    clearPairStates(false);
    if (m_delayMem.IsAllocated())
        std::memset(m_delayMem.GetBlock(), 0, m_delayMem.GetBlockSize());
    std::memset(m_peaks, 0, sizeof(m_peaks));
    // Makes the next control step restart the ramps from the current gain and tone values, which
    // Reset itself leaves alone.
    m_smoothRequest = true;
}

// Zeroes the whole pair state in one go. That state also contains the pointers into the delay
// block, so they are saved and put back unless the caller wants them gone too.
void BEffectCabinet::clearPairStates(bool pointers) noexcept
{
    for (PairState& p : m_pairs) {
        float* lines[2] = {p.line[0], p.line[1]};
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        if (!pointers) {
            p.line[0] = lines[0];
            p.line[1] = lines[1];
        }
    }
}

void BEffectCabinet::SetNumChannels(int channels)
{
    BEffectBase::SetNumChannels(channels);
    // The base has to store the new count first, because both the size and the layout of the lines
    // are worked out from it.
    fitDelayMem();
}

void BEffectCabinet::SetNumChannelsIn(int channels)
{
    BEffectBase::SetNumChannelsIn(channels);
    fitDelayMem();
}

void BEffectCabinet::fitDelayMem() noexcept
{
    // A block that holds the lines of the new count stays (the audio path sets the counts every
    // block); a smaller one, or none, is taken anew from the object's pool.
    if (m_delayMem.IsAllocated() && m_delayMem.GetBlockSize() >= GetNumBytesReqDelayMem()) {
        // The place of a line depends only on its index and the line length, not on the channel
        // count. Lines that stay in use therefore keep their echoes when channels are added or
        // removed within the same block.
        pointLines();
        return;
    }
    // The free comes before the new allocation, so both blocks are not held at once and the old
    // room tail is lost.
    m_delayMem.Free();
    takeDelayMem(true);
}

// ---- delay memory ------------------------------------------------------------------------------

unsigned BEffectCabinet::GetNumBytesReqDelayMem() const noexcept
{
    // At least one pair: a group's template has no channels yet, and its voices' copies (mono or
    // stereo mostly) take this many bytes from the voice pool before their first block.
    return static_cast<unsigned>(evenCount(std::clamp(numChannelsIn, 2, 2 * kMaxPairs))) *
           static_cast<unsigned>(m_lineLength) * 4u;
}

bool BEffectCabinet::takeDelayMem(bool zero) noexcept
{
    // Expects m_lineLength to be set. For one channel and 4096-frame lines this is 2 * 4096 * 4 =
    // 32768 bytes, for three channels it is 65536.
    const unsigned bytes = GetNumBytesReqDelayMem();
    if (bytes > 0)
        m_delayMem.Alloc(bytes, zero);
    // Runs even when nothing could be allocated: the lines then become null, and ProcessInt plays
    // the effect without its room.
    pointLines();
    return m_delayMem.IsAllocated();
}

void BEffectCabinet::pointLines() noexcept
{
    auto* block = static_cast<float*>(m_delayMem.GetBlock());
    const unsigned lineBytes = static_cast<unsigned>(m_lineLength) * 4u;
    // The count is limited by what the channels need and by what the block can hold, so no pointer
    // reaches past the end. One channel still gets two lines, while no channels get none even if a
    // block is there.
    const int lines = block != nullptr && lineBytes > 0
                          ? std::min(evenCount(std::clamp(numChannelsIn, 0, 2 * kMaxPairs)),
                                     static_cast<int>(m_delayMem.GetBlockSize() / lineBytes))
                          : 0;
    for (int p = 0; p < kMaxPairs; ++p)
        for (int k = 0; k < 2; ++k) {
            const int line = 2 * p + k;
            m_pairs[p].line[k] = line < lines ? block + static_cast<std::size_t>(line) * m_lineLength : nullptr;
        }
}

void BEffectCabinet::ReplaceDelayMem(BPoolMem* pool) noexcept
{
    // The pointer is dropped and not freed, so whoever holds the old block stays responsible for
    // it.
    m_delayMem.ForgetPtr();
    m_pool = pool;
    m_delayMem.UsePoolAlloc(pool);
    // No clearing is requested here; Reset is the method that zeroes an allocated block.
    takeDelayMem(false);
}

// Gives the block back to its pool. The pointers are set afresh right away so that ProcessInt
// finds null lines and not freed memory.
void BEffectCabinet::DiscardDelayMem() noexcept
{
    m_delayMem.Free();
    pointLines();
}

// Lets go of the block without returning it to the pool, the counterpart to DiscardDelayMem for
// memory that is released elsewhere.
void BEffectCabinet::ForgetDelayMem() noexcept
{
    m_delayMem.ForgetPtr();
    pointLines();
}

bool BEffectCabinet::MoveDelayMemTo(BPoolMem* pool) noexcept
{
    // The old block, with the pool it came from, is freed once its lines are copied.
    BHeapMem previous;
    // The temporary holder has to be tied to the old pool before m_pool is overwritten, so that
    // the block later goes back to where it came from.
    previous.UsePoolAlloc(m_pool);
    m_delayMem.ExchangePtr(previous);
    m_pool = pool;
    m_delayMem.UsePoolAlloc(pool);
    // Clearing is left out, since the copy and the fill below together write the whole block.
    const bool taken = takeDelayMem(false);
    if (taken) {
        const unsigned bytes = m_delayMem.GetBlockSize();
        // The new block is sized for the current channel count and may differ from the old one.
        // The shorter size is copied and any rest zeroed; with no earlier block the whole of it is
        // zeroed.
        const unsigned copied = previous.IsAllocated() ? std::min(bytes, previous.GetBlockSize()) : 0u;
        if (copied > 0)
            std::memcpy(m_delayMem.GetBlock(), previous.GetBlock(), copied);
        if (bytes > copied)
            std::memset(static_cast<char*>(m_delayMem.GetBlock()) + copied, 0, bytes - copied);
    }
    // Freed whether or not the move worked. After a failure the object therefore has no delay
    // memory, the old tail is gone, and the false result tells the caller so.
    previous.Free();
    return taken;
}

// ---- coefficients ------------------------------------------------------------------------------

void BEffectCabinet::SetCabinet(float size, float air, float treble, float bass, std::int32_t cabinetType) noexcept
{
    // The control values are kept with the object because applyFade calls this method again with
    // them when a rebuild is due. The coefficients are written straight into the arrays ProcessInt
    // reads, without a fade, so a sounding object takes a new setup through CopyCoefficients
    // instead.
    OV::AB::ExpTable::init();
    m_values.size = size;
    m_values.air = air;
    m_values.treble = treble;
    m_values.bass = bass;
    m_values.cabinetType = cabinetType;
    coefficientsChanged = true;
    // Types outside the table are clamped to its ends and not rejected.
    const int B = std::clamp<std::int32_t>(cabinetType, 0, kNumSetups - 1);
    const Setup& setup = s_Setups[B];
    const double fs = sampleRate;

    // A size of 0.5 gives 0 dB and a scale of 1. Size 0 gives about -3.1 dB, a scale of 0.7, and
    // size 1 about 1.43.
    const double o = dB(6.1960783 * size - 3.09803915);
    // Treble and bass run from -1 to 1 and become -15 to 15 dB; 0 is a factor of 1.
    const double A = dB((0.5 * treble + 0.5) * 30.0 - 15.0);
    const double u = dB((0.5 * bass + 0.5) * 30.0 - 15.0);
    // When no row is found, data stays null: the section loop is skipped, the earlier coefficients
    // remain, and the product P of zero turns all four gains to silence.
    const int row = FilterRow(setup.cabinet, setup.speaker, setup.mic);
    const float* data = FilterRowData(row);

    double P = data != nullptr ? data[kRowFloats - 1] : 0.0;
    // The sign of the row gain is settled per setup by this test and the next ones. Entries 0 to
    // 3, 6 and 7 end up inverted, 4 and 5 are inverted twice and so keep the stored sign, and 8, 9
    // and 10 keep it as well.
    if (B != 8 && B != 9)
        P = -P;
    if (cabinetType >= 10)
        P = data != nullptr ? data[kRowFloats - 1] : 0.0;
    if (B == 4 || B == 5)
        P = -P;
    if (setup.cabinet >= 21 && setup.cabinet <= 24)
        P = -P;

    // Tone: a first-order low shelf at 349.23 Hz (gain u at DC) times a first-order high shelf at
    // 1975.5 Hz (gain A at the top once multiplied by A).
    const double F = fs / 3.14159265358979323846;
    const double su = std::sqrt(u), sA = std::sqrt(A);
    // Each shelf puts its zero and its pole at the corner frequency times and divided by the
    // square root of the gain, which centres the slope on the corner. zA and zC are the zeros, zB
    // and zD the poles, all moved to the z-plane by the bilinear transform.
    const double zA = (F - 349.23 * su) / (F + 349.23 * su);
    const double zC = (F - 1975.5 / sA) / (F + 1975.5 / sA);
    const double zB = (F - 349.23 / su) / (F + 349.23 / su);
    const double zD = (F - 1975.5 * sA) / (F + 1975.5 * sA);
    // Both shelves are multiplied out into one second-order section in the same form as the
    // cabinet's. With treble and bass at 0 zA equals zB and zC equals zD, so the zeros cancel the
    // poles and the section passes the signal unchanged.
    m_toneTarget[0] = static_cast<float>(-(zA + zC));
    m_toneTarget[1] = static_cast<float>(zA * zC);
    m_toneTarget[2] = static_cast<float>(zB + zD);
    m_toneTarget[3] = static_cast<float>(-(zB * zD));
    // The section's first coefficient is fixed at 1, so the factor that the transform leaves in
    // front is gathered here and applied with the gain.
    const double T = (F + 349.23 * su) * (F + 1975.5 / sA) / ((F + 349.23 / su) * (F + 1975.5 * sA));

    // Cabinet sections; a larger size divides every root's frequency by o.
    using C = std::complex<double>;
    // With roots in Hz the bilinear transform becomes (Fo + v) / (Fo - v), where Fo is the rate
    // over pi. Scaling Fo by o moves all roots of the cabinet together, without touching the
    // stored row.
    const double Fo = o * fs / 3.14159265358979323846;
    // Least damping a pole may keep. At 48000 Hz and a scale of 1 it is about -4.58 Hz, and a pole
    // at -5.7153 stays. At a scale of 1.43 it is about -6.55 Hz and that pole is moved there,
    // which keeps it from coming too near the unit circle.
    const double S = -0.0003 * Fo;
    for (int k = 0; k < kNumSections && data != nullptr; ++k) {
        const float* sec = data + 8 * k;
        const C z1(sec[0], sec[1]), z2(sec[2], sec[3]);
        C p1(sec[4], sec[5]), p2(sec[6], sec[7]);
        // A pole with a positive real part would map outside the unit circle and make the section
        // grow without bound, so it is mirrored to the other side. Zeros may lie on either side,
        // as they cannot make a section unstable, and some rows do hold positive ones.
        if (p1.real() > 0.0)
            p1 = C(-p1.real(), p1.imag());
        if (p2.real() > 0.0)
            p2 = C(-p2.real(), p2.imag());
        if (p1.real() > S && p1 != C(0.0, 0.0))
            p1 = C(S, p1.imag());
        if (p2.real() > S && p1 != C(0.0, 0.0))
            p2 = C(S, p2.imag());
        const auto map = [Fo](C v) { return (Fo + v) / (Fo - v); };
        const C q1 = map(z1), q2 = map(z2), r1 = map(p1), r2 = map(p2);
        // Numerator terms b1 and b2 and feedback terms c and d. The minus sign of the feedback is
        // already in c and d, so ProcessInt only adds. The imaginary parts of a root pair cancel
        // in the sum and the product.
        const float b1 = static_cast<float>(-(q1.real() + q2.real()));
        const float b2 = static_cast<float>((q1 * q2).real());
        const float c = static_cast<float>(r1.real() + r2.real());
        const float d = static_cast<float>(-(r1 * r2).real());
        // Collects the factor in front of each section, as the stages themselves work with a first
        // coefficient of 1. For the 75 Hz high-pass of row 158 at 48000 Hz and a scale of 1 it is
        // about 0.994.
        P *= ((Fo - z1) * (Fo - z2) / ((Fo - p1) * (Fo - p2))).real();
        // First half (even sections) in lanes 0-1 of stage (22 - k) / 2, second half (odd
        // sections) in lanes 2-3 of stage (23 - k) / 2.
        const int stage = (k % 2 == 0) ? (22 - k) / 2 : (23 - k) / 2;
        // Section 22 goes to stage 0 and section 0 to stage 11 in lanes 0-1; section 21 goes to
        // stage 1 and section 1 to stage 11 in lanes 2-3. Lanes 2-3 of stage 0 get no cabinet
        // section: ProcessInt puts the tone section there. Both lanes of a half carry the same
        // values, one for left and one for right.
        const int lane = (k % 2 == 0) ? 0 : 2;
        for (int l = lane; l < lane + 2; ++l) {
            m_b1[stage][l] = b1;
            m_b2[stage][l] = b2;
            m_c[stage][l] = c;
            m_d[stage][l] = d;
        }
    }

    const double V = A * T * P;
    // Lanes 0 and 1 are the direct signal, lanes 2 and 3 what is sent to the left and right line.
    // The uneven 0.7 and 0.3 make the two sides of the room differ even when both channels carry
    // the same sound.
    m_gainTarget[0] = m_gainTarget[1] = static_cast<float>(V);
    m_gainTarget[2] = static_cast<float>(V * air * 0.7);
    m_gainTarget[3] = static_cast<float>(V * air * 0.3);
    // Row, size scale and setup record what the arrays now hold; CopyCoefficients compares them to
    // decide whether a fade is needed.
    m_row = row;
    m_sizeScale = static_cast<float>(o);
    m_setup = B;
    m_smoothRequest = true;
}

// Starts a ramp from wherever the values stand now, so a request that comes in the middle of a
// ramp bends it without a jump. The length is the full ramp again.
void BEffectCabinet::StartSmooth() noexcept
{
    bool moving = false;
    const auto lanes = [this, &moving](float* cur, float* inc, const float* target) {
        for (int i = 0; i < 4; ++i) {
            const float step = (target[i] - cur[i]) * m_stepFactor;
            // A step below about 3e-13 per frame counts as arrived: the value is set to its target
            // exactly and takes no part in the ramp.
            if (step * step < 1e-25f) {
                inc[i] = 0.0f;
                cur[i] = target[i];
            } else {
                inc[i] = step;
                moving = true;
            }
        }
    };
    lanes(m_gainCur, m_gainInc, m_gainTarget);
    lanes(m_toneCur, m_toneInc, m_toneTarget);
    // With nothing moving, one step is still counted so that the next controlStep runs the closing
    // branch.
    m_rampLeft = moving ? m_rampPeriods : 1;
}

// Called once per control period by Process. A new ramp of 75 steps runs through the 75 periods up
// to the call that brings the counter to zero, so the increments are applied for its full length.
void BEffectCabinet::controlStep() noexcept
{
    if (m_smoothRequest) {
        StartSmooth();
        m_smoothRequest = false;
    } else if (m_rampLeft > 0 && --m_rampLeft == 0) {
        // Adding small steps leaves a rounding error. The end of the ramp replaces the values by
        // the exact targets and clears the increments, which ProcessInt would otherwise go on
        // adding.
        std::memcpy(m_gainCur, m_gainTarget, sizeof(m_gainCur));
        std::memcpy(m_toneCur, m_toneTarget, sizeof(m_toneCur));
        std::memset(m_gainInc, 0, sizeof(m_gainInc));
        std::memset(m_toneInc, 0, sizeof(m_toneInc));
    }
}

void BEffectCabinet::CopyCoefficients(BSoundObj* from)
{
    // Only an object of exactly the same class is accepted, which makes the static_cast below
    // valid. Null and the object itself are ignored.
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    BEffectBase::CopyCoefficients(from);
    const auto* src = static_cast<const BEffectCabinet*>(from);
    // Only targets are taken over, not current values, so this object ramps to them from its own
    // position.
    std::memcpy(m_gainTarget, src->m_gainTarget, sizeof(m_gainTarget));
    std::memcpy(m_toneTarget, src->m_toneTarget, sizeof(m_toneTarget));
    m_smoothRequest = true;
    // Row and size decide the section coefficients. Those are not ramped, and switching them under
    // a sounding signal would click, so a difference starts a fade. A change during the silence
    // begins the silent time again, and one during a fade-out needs nothing more.
    if (src->m_row != m_row || src->m_sizeScale != m_sizeScale) {
        if ((m_fade == kFadeIdle || m_fade == kFadeIn) && !m_freshReset)
            m_fade = kFadeOut;
        else if (m_fade == kFadeSilent)
            m_silentLeft = static_cast<std::int32_t>(0.075f * sampleRate);
    }
    m_freshReset = false;
    // The second condition matters when another copy arrives before the fade-out has run: the
    // waiting rebuild then gets the newest values, even if the setup is by now the same as the
    // current one.
    if (src->m_setup != m_setup || m_fade == kFadeOutRebuild) {
        // The filters change only after the fade-out (rebuilt then from these values).
        m_values = src->m_values;
        // The source's setup number is used because it is already clamped to the table.
        m_values.cabinetType = src->m_setup;
        m_fade = kFadeOutRebuild;
        // Returning here leaves the old sections, row and setup in place, so the fade-out is heard
        // through the old filters.
        return;
    }
    // With the setup unchanged the new sections apply from the next frame on, and the fade begun
    // above, if one was, covers the switch.
    std::memcpy(m_b1, src->m_b1, sizeof(m_b1));
    std::memcpy(m_b2, src->m_b2, sizeof(m_b2));
    std::memcpy(m_c, src->m_c, sizeof(m_c));
    std::memcpy(m_d, src->m_d, sizeof(m_d));
    m_row = src->m_row;
    m_sizeScale = src->m_sizeScale;
    m_setup = src->m_setup;
}

// ---- signal --------------------------------------------------------------------------------------

void BEffectCabinet::SetHasSignal(bool signal)
{
    // A false value does not clear the room flag, because the lines may still be ringing. Only
    // Process lowers that flag, from the tap levels it has measured.
    hasSignal = signal;
    if (signal)
        m_roomSignal = true;
}

bool BEffectCabinet::GetHasSignal() const
{
    // Keeps the effect reporting a signal until the room tail has died away as well.
    return BEffectBase::GetHasSignal() || m_roomSignal;
}

void BEffectCabinet::Process(BProcessData& data, bool replace)
{
    // Gathers the loudest tap sums over the whole block and all pairs, so it is cleared here and
    // not for each piece.
    std::memset(m_peaks, 0, sizeof(m_peaks));
    const int frames = blockSize;
    for (int pos = 0; pos < frames;) {
        // The countdown carries over from block to block, which keeps the control steps evenly
        // spaced whatever the block size is. With 10 frames left over and a block of 64, the first
        // piece is 10 frames long and a control step follows it.
        if (updateCountdown <= 0) {
            controlStep();
            updateCountdown = kControlStepFrames;
        }
        const int n = std::min(updateCountdown, frames - pos);
        ProcessInt(data, pos, n, replace);
        pos += n;
        updateCountdown -= n;
    }
    // The fade comes after all pieces, as its gains run over the whole block. If it rebuilds the
    // filters, this block has already been made with the old ones.
    applyFade(data);
    SmoothVolumeAndOut(data, frames, replace, false);
    // The flag is decided anew from the peaks, which were taken before the fade. A muted block can
    // therefore still keep the effect running.
    m_roomSignal = false;
    for (float p : m_peaks)
        if (p >= kRoomFloor)
            m_roomSignal = true;
}

void BEffectCabinet::ProcessInt(BProcessData& data, int start, int count, bool) noexcept
{
    // Channels beyond the number of pairs the object has state for are left out; an odd count
    // gives one more pair with a single channel.
    const int channels = std::min(EffectChannelsIn(), 2 * kMaxPairs);
    const int pairs = (channels + 1) / 2;
    if (count <= 0 || pairs == 0)
        return;
    const int mask = m_mask;
    const int* tapsL = m_tapsLeft;
    const int* tapsR = m_tapsRight;
    float gainCur[4], toneCur[4];
    int w = m_writePos;
    bool ran = false;
    for (int p = 0; p < pairs; ++p) {
        PairState& st = m_pairs[p];
        const int c0 = 2 * p;
        const bool alone = c0 + 1 >= channels;
        // A channel alone feeds both lanes, so its pair runs as if it were stereo with equal
        // sides. Its output comes from lane 1 and so carries the right line's taps; the left line
        // reaches it through the feedback.
        const int c1 = alone ? c0 : c0 + 1;
        const float* inL = srcBuf[c0];
        const float* inR = srcBuf[c1];
        float* outL = data.ScratchChannel(c0);
        float* outR = alone ? nullptr : data.ScratchChannel(c1);
        if (inL == nullptr || inR == nullptr || outL == nullptr)
            continue;
        // Every pair starts from the same ramp and write position.
        std::memcpy(gainCur, m_gainCur, sizeof(gainCur));
        std::memcpy(toneCur, m_toneCur, sizeof(toneCur));
        w = m_writePos;
        float* lineL = st.line[0];
        float* lineR = st.line[1];
        // Both lines are needed, as each gets feedback from the taps of the two together. If one
        // is missing the pair plays only its filtered sound.
        const bool room = lineL != nullptr && lineR != nullptr;

        __m128 s1[kNumStages], s2[kNumStages];
        for (int j = 0; j < kNumStages; ++j) {
            s1[j] = _mm_load_ps(st.s1[j]);
            s2[j] = _mm_load_ps(st.s2[j]);
        }
        __m128 hand = _mm_load_ps(st.handOver);
        float hpL = st.roomHp[0], hpR = st.roomHp[1], lpL = st.roomLp[0], lpR = st.roomLp[1];
        for (int i = 0; i < count; ++i) {
            for (int l = 0; l < 4; ++l) {
                gainCur[l] += m_gainInc[l];
                toneCur[l] += m_toneInc[l];
            }
            const int n = start + i;
            // Lanes: first half left/right (this frame's input), second half left/right (the
            // first half's output of the previous frame).
            __m128 x = _mm_set_ps(0.0f, 0.0f, inR[n], inL[n]);
            // Puts the first half's previous output into the upper lanes, so the long cascade runs
            // as two halves side by side in one pass over the stages. The price is one frame of
            // delay between the halves, which handOver carries across calls.
            x = _mm_shuffle_ps(x, hand, _MM_SHUFFLE(1, 0, 1, 0));
            for (int j = 0; j < kNumStages; ++j) {
                __m128 b1 = _mm_load_ps(m_b1[j]), b2 = _mm_load_ps(m_b2[j]);
                __m128 c = _mm_load_ps(m_c[j]), d = _mm_load_ps(m_d[j]);
                // Stage 0 is put together anew on each frame: its lower lanes are the cabinet
                // section, its upper ones the tone values, which may be moving. Whatever
                // SetCabinet's arrays hold in the upper lanes of this stage is not used.
                if (j == 0) {
                    const __m128 lo = _mm_set_ps(0.0f, 0.0f, m_b1[0][1], m_b1[0][0]);
                    b1 = _mm_movelh_ps(lo, _mm_set1_ps(toneCur[0]));
                    b2 = _mm_movelh_ps(_mm_set_ps(0.0f, 0.0f, m_b2[0][1], m_b2[0][0]), _mm_set1_ps(toneCur[1]));
                    c = _mm_movelh_ps(_mm_set_ps(0.0f, 0.0f, m_c[0][1], m_c[0][0]), _mm_set1_ps(toneCur[2]));
                    d = _mm_movelh_ps(_mm_set_ps(0.0f, 0.0f, m_d[0][1], m_d[0][0]), _mm_set1_ps(toneCur[3]));
                }
                // Transposed direct form II with two memories per stage. The output needs only s1,
                // and s1 has to be updated before s2, since it takes the s2 of the previous frame.
                const __m128 y = _mm_add_ps(x, s1[j]);
                s1[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b1, x), _mm_mul_ps(c, y)), s2[j]);
                s2[j] = _mm_add_ps(_mm_mul_ps(b2, x), _mm_mul_ps(d, y));
                x = y;
            }
            // Lanes 0-1 of this are the first half's result and go round again on the next frame;
            // lanes 2-3 are the finished left and right output.
            hand = x;
            alignas(16) float v[4];
            _mm_store_ps(v, x);
            const float yL = v[2], yR = v[3];

            float X0 = 0.0f, X1 = 0.0f, X2 = 0.0f, X3 = 0.0f;
            if (room) {
                // The write position runs downwards, so adding a tap reaches back in time. The
                // newest sample sits at w and was written one frame ago, which makes each delay
                // one frame longer than its tap. The mask wraps the index at the end of the line.
                const float L0 = lineL[(w + tapsL[0]) & mask], L1 = lineL[(w + tapsL[1]) & mask];
                const float L2 = lineL[(w + tapsL[2]) & mask], L3 = lineL[(w + tapsL[3]) & mask];
                const float R0 = lineR[(w + tapsR[0]) & mask], R1 = lineR[(w + tapsR[1]) & mask];
                const float R2 = lineR[(w + tapsR[2]) & mask], R3 = lineR[(w + tapsR[3]) & mask];
                // The even taps go into X0 and X1, the odd ones with their negative gains into X2
                // and X3. All four are measured separately, so a left sum and a right sum cannot
                // cancel and hide a tail that is still sounding.
                X0 = L0 + kTap2 * L2;
                X1 = R0 + kTap2 * R2;
                X2 = kTap1 * L1 + kTap3 * L3;
                X3 = kTap1 * R1 + kTap3 * R3;
                m_peaks[0] = std::max(m_peaks[0], std::fabs(X0));
                m_peaks[1] = std::max(m_peaks[1], std::fabs(X1));
                m_peaks[2] = std::max(m_peaks[2], std::fabs(X2));
                m_peaks[3] = std::max(m_peaks[3], std::fabs(X3));
            }
            // Moves on only after the taps are read and before the new sample is stored. It also
            // moves without a room, so that all pairs end at the same position.
            w = (w - 1) & mask;
            if (room) {
                // Taps of both sides feed both lines, which makes the room cross over between left
                // and right. Only the send is scaled by the air gain: turning it down stops new
                // sound going in, while what is already in the lines rings out.
                const float T = X0 + X1 + X2 + X3;
                const float inRoomL = yL * gainCur[2] + kRoomFeedback * T;
                const float inRoomR = yR * gainCur[3] + kRoomFeedback * T;
                // hpL follows the slow part of the signal and is taken off it, a one-pole
                // high-pass; lpL then smooths the rest. Being inside the feedback loop, the two
                // filters narrow the echoes further on each round.
                const float hL = inRoomL - hpL;
                hpL += m_roomHpCoef * hL;
                lpL += m_roomLpCoef * (hL - lpL);
                const float hR = inRoomR - hpR;
                hpR += m_roomHpCoef * hR;
                lpR += m_roomLpCoef * (hR - lpR);
                lineL[w] = lpL;
                lineR[w] = lpR;
            }
            // The direct signal takes its ramped gain here, and the room is added unscaled. Each
            // side hears only its own line's taps, with the even and the odd ones summed.
            const float oL = yL * gainCur[0] + X0 + X2;
            const float oR = yR * gainCur[1] + X1 + X3;
            if (alone) {
                outL[n] = oR; // a channel alone takes lane 1's result
            } else {
                outL[n] = oL;
                outR[n] = oR;
            }
        }
        for (int j = 0; j < kNumStages; ++j) {
            _mm_store_ps(st.s1[j], s1[j]);
            _mm_store_ps(st.s2[j], s2[j]);
        }
        _mm_store_ps(st.handOver, hand);
        st.roomHp[0] = hpL;
        st.roomHp[1] = hpR;
        st.roomLp[0] = lpL;
        st.roomLp[1] = lpR;
        ran = true;
    }
    // The shared state advances once per call: as the pairs advanced it.
    if (ran) {
        // Done only if some pair really ran. With all buffers null the ramp values and the write
        // position stay where they were.
        std::memcpy(m_gainCur, gainCur, sizeof(gainCur));
        std::memcpy(m_toneCur, toneCur, sizeof(toneCur));
        m_writePos = w;
    }
}

void BEffectCabinet::applyFade(BProcessData& data) noexcept
{
    // Shapes the scratch channels, which hold direct sound and room together, while filters and
    // lines go on running beneath. The order is fade-out for one block, silence for at least 75
    // ms, fade-in for one block, then idle.
    if (m_fade == kFadeIdle)
        return;
    const int N = blockSize;
    const int channels = EffectChannelsIn();
    const auto scale = [&](auto gainOf) {
        for (int c = 0; c < channels; ++c) {
            float* s = data.ScratchChannel(c);
            if (s == nullptr)
                continue;
            for (int i = 0; i < N; ++i)
                s[i] *= gainOf(i);
        }
    };
    // A fade has to end within the block it starts in, so it takes 40 ms or the block length,
    // whichever is shorter, and at least one frame to avoid a division by zero. At 48000 Hz with
    // 64 frames it is 64 long, and with 4096 frames it is 1920.
    const float L = static_cast<float>(std::max(1, std::min(N, static_cast<int>(0.04f * sampleRate))));
    switch (m_fade) {
    case kFadeOut:
    case kFadeOutRebuild:
        // Falls from 1 in steps of 1/L and stays at 0 for the rest of a block that is longer than
        // the fade.
        scale([L](int i) { return std::clamp(1.0f - static_cast<float>(i) / L, 0.0f, 1.0f); });
        // Rebuilding after the scaling means that the new filters are first used in the next
        // block, which is silent. The method leaves the filter memories alone, and the silence
        // gives them time to settle.
        if (m_fade == kFadeOutRebuild)
            SetCabinet(m_values.size, m_values.air, m_values.treble, m_values.bass, m_values.cabinetType);
        m_fade = kFadeSilent;
        m_silentLeft = static_cast<std::int32_t>(0.075f * sampleRate);
        break;
    case kFadeSilent:
        scale([](int) { return 0.0f; });
        // Counts whole blocks, so the silence is rounded up: 3600 frames at 48000 Hz take eight
        // blocks of 512.
        m_silentLeft -= N;
        if (m_silentLeft <= 0)
            m_fade = kFadeIn;
        break;
    case kFadeIn:
        // Starts at 0, where the silence ended, and reaches its last step below 1 at the end of
        // the fade. The following block is then left unscaled because the state is idle.
        scale([L](int i) { return std::clamp(static_cast<float>(i) / L, 0.0f, 1.0f); });
        m_fade = kFadeIdle;
        break;
    default: m_fade = kFadeIdle; break;
    }
}
