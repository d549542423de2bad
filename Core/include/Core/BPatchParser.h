#pragma once
// BPatchParser: the reader of version-1 text patches (and drum-sampler kits), with the results
// that the text readers share (the version-2 reader is the engine's BT2PatchParser). This
// program does not read the version-1 format yet: the reader refuses every file as not
// compatible (result 6), so that a load reports it to the user instead of reading anything. One
// object per load, used on the loading thread.

class BFileName;
class BMissingSamples;
class QGLProgressDialogFrontend;

// Results of the text-patch readers.
enum eTextPatchResult : int {
    eTextPatchOk = 0,
    eTextPatchCannotOpen = 2,
    eTextPatchCorrupt = 3,
    eTextPatchWrongKind = 4,
    eTextPatchNewerVersion = 5,
    eTextPatchNotCompatible = 6,
    eTextPatchCancelled = 11,
    eTextPatchAlphaVersion = 12,
    eTextPatchMergeDidNotFit = 13,
};

class BPatchParser {
public:
    // False while the format cannot be read: a load then refuses the file before it removes
    // what the file would replace.
    static constexpr bool kReadsFiles = false;
    // Reads nothing and lists no sample: eTextPatchNotCompatible.
    int ReadPatch(const BFileName& file, bool isMulti, int programIndex, int groupIndex,
                  QGLProgressDialogFrontend* progress, bool flagA, bool flagB, bool merge);
    int CheckForSamples(const BFileName& file, BMissingSamples& missing, bool ask, QGLProgressDialogFrontend* progress);
};
