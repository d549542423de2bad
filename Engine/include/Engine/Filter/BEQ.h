#pragma once
// The parametric equalisers with one, two and three peaking bands: filter types 86, 87 and 88
// ("1-band EQ", "2-band EQ", "3-band EQ"). All behaviour lives in BFilterBase_MEQ<N>; these bind
// its block driver, band loops and response to the filter interface. Threads and ownership as
// BFilterBase_MEQ.

#include "Engine/Filter/BFilterBase_MEQ.h"

class BEQ1Band : public BFilterBase_MEQ<1> {
public:
    ~BEQ1Band() override = default;
    // [audio]
    void Process(BProcessData& data, bool write) override { ProcessX(data, write); }
    // [audio]
    void ProcessInt(BProcessData& data, int first, int count, bool write) override
    {
        ProcessBands(data, first, count, write);
    }
    // [control] The magnitude on the display grid; nothing for count <= 0.
    void GetMagnitudeResponse(double* out, int count) override { MagnitudeResponse(out, count); }
};

class BEQ2Band : public BFilterBase_MEQ<2> {
public:
    ~BEQ2Band() override = default;
    void Process(BProcessData& data, bool write) override { ProcessX(data, write); }
    void ProcessInt(BProcessData& data, int first, int count, bool write) override
    {
        ProcessBands(data, first, count, write);
    }
    // [control] The cascade's magnitude, both bands.
    void GetMagnitudeResponse(double* out, int count) override { MagnitudeResponse(out, count); }
};

class BEQ3Band : public BFilterBase_MEQ<3> {
public:
    ~BEQ3Band() override = default;
    void Process(BProcessData& data, bool write) override { ProcessX(data, write); }
    void ProcessInt(BProcessData& data, int first, int count, bool write) override
    {
        ProcessBands(data, first, count, write);
    }
    // [control] The cascade's magnitude, all three bands.
    void GetMagnitudeResponse(double* out, int count) override { MagnitudeResponse(out, count); }
};
