#pragma once
// The results of the text-patch readers, and BT2PatchParser: the reader of version-2 text
// patches. This program does not read that format yet: the reader refuses every file as not
// compatible (result 6), so that a load reports it to the user instead of reading anything. One
// object per load, used on the loading thread. The version-1 reader is the engine's BPatchParser.

class BFileName;
class BMissingSamples;
class QGLProgressDialogFrontend;

// Results of the text-patch readers.
enum eTextPatchResult : int {
    eTextPatchOk = 0,
    eTextPatchCorrupt = 3,
    eTextPatchWrongKind = 4,
    eTextPatchNewerVersion = 5,
    eTextPatchNotCompatible = 6,
    eTextPatchCancelled = 11,
    eTextPatchAlphaVersion = 12,
    eTextPatchMergeDidNotFit = 13,
};

class BT2PatchParser {
public:
    static constexpr bool kReadsFiles = false;
    // Reads nothing and lists no sample: eTextPatchNotCompatible.
    int ReadPatch(const BFileName& file, int loadKind, int programIndexOrSlot, int groupIndex,
                  QGLProgressDialogFrontend* progress, bool deferSampleLoading, bool merge);
    int CheckForSamples(const BFileName& file, BMissingSamples& missing, bool ask, QGLProgressDialogFrontend* progress);
};
