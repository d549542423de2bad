#pragma once
// BEngineDialogs: the dialogs the engine asks the user interface to show while it loads (missing
// samples, progress). Every operation has a harmless default so that the engine runs without an
// editor; the editor derives from it and hands the object to the engine (BEngine::engineDialogs),
// which does not own it. Called on the thread that loads.

class BEngine;
namespace SER {
class ReadContext;
}

class BEngineDialogs {
public:
    // Answers of CheckMissingSamples.
    enum MissingSamplesAnswer : int { kResolved = 0, kSkip = 1, kCancel = 2 };

    virtual ~BEngineDialogs() = default;

    // Lets the user find the samples the read context lists as missing; kCancel stops the load.
    virtual int CheckMissingSamples(BEngine&, SER::ReadContext&) { return kResolved; }
};
