#pragma once
// The results that the text-patch readers share: the version-1 reader (and drum-sampler kits) is
// the engine's BPatchParser, the version-2 reader its BT2PatchParser.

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
