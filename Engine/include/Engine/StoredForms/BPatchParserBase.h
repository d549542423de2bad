#pragma once
// BPatchParserBase: what the text patch readers share for the missing-sample check: whether a
// read only checks, whether it reports missing files (or, when cleared, files that changed), and
// the set the findings go to. The set belongs to the caller; the reader only adds records. One
// reader per load, on the loading thread.

class BMissingSamples;
struct BMissingSampleResolveInfo;

class BPatchParserBase {
public:
    // Adds the record to the missing-samples set when there is one.
    void AddToMissing(const BMissingSampleResolveInfo& info);

protected:
    bool m_checkOnly = false;
    bool m_reportMissingFiles = true;
    BMissingSamples* m_missingSamples = nullptr;
};
