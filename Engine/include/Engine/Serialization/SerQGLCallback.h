#pragma once
// SerQGLCallback: the job that the binary patch loaders run under the engine's progress dialog.
// The job record is the loader's and lives on its stack for the duration of the dialog call;
// the job runs on the thread that shows the dialog.

#include "Engine/Serialization/BSerError.h"

#include <functional>

class QGLProgressDialogFrontend;

namespace SER {

class Context;

struct SerQGLJob {
    int progressType = 0;
    Context* context = nullptr;
    // The read bound to its stream, object and context.
    std::function<void()> read;
    // Left as the caller set it on success; the error code (eSerResult) otherwise.
    int result = eSerSuccess;
};

} // namespace SER

// `job` is a SER::SerQGLJob. Catches every exception of the read; returns 0.
int SerQGLCallback(QGLProgressDialogFrontend* dialog, void* job);
