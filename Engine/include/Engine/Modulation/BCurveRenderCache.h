#pragma once
// BCurveRenderCache: caller-owned memo of the last curve bend magnitude and its exponential, so
// consecutive evaluations on segments of equal bend skip the exponential. A fresh cache holds a
// bend no segment has (-1000) and the exponential of no bend (1.0), so its first use computes.

struct BCurveRenderCache {
    float curve = -1000.0f;
    float exponential = 1.0f;
};
