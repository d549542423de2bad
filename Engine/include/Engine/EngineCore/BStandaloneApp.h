#pragma once
// BStandaloneApp: what the engine asks of the stand-alone program's application object (the audio
// settings dialog, the about box and storing the audio set-up). The application object implements it; the engine
// finds it through the windowing layer's application. Main thread.

class BStandaloneApp {
public:
    virtual void ShowConfigDialog() = 0;
    virtual void EndAudioMidiConfig() = 0;
    // The about box over the given platform window (an OV::UIA::WindowBase), modal.
    virtual void ShowAboutDialog(void* parent) = 0;

protected:
    ~BStandaloneApp() = default;
};
