#pragma once
// TessoraAboutDialog: the program's about box, the toolkit's standard one with the form adjusted
// once it is loaded: the label 2 hidden, the credits text (control 1) in the browser's scroll-bar
// look. Main thread.

#include "qgl/AboutDialog.h"

class TessoraAboutDialog : public OV::QGL::StandardAboutDialog2 {
public:
    ~TessoraAboutDialog() override;

    void enableControls(OV::QGL::Form* form) override;
};
