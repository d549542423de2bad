#include "Engine/Serialization/SerQGLCallback.h"

#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "Engine/Serialization/Context.h"

#include <exception>

int SerQGLCallback(QGLProgressDialogFrontend* dialog, void* jobRecord)
{
    auto* job = static_cast<SER::SerQGLJob*>(jobRecord);
    if (job == nullptr)
        return 0;
    // Runs inside the dialog's event loop: nothing may escape into it.
    try {
        if (dialog != nullptr)
            dialog->SetProgressType(job->progressType);
        if (job->context != nullptr)
            job->context->SetProgressDialog(dialog);
        if (job->read)
            job->read();
    } catch (const SER::BSerError& error) {
        job->result = error.code();
    } catch (...) {
        job->result = SER::eSerOtherException;
    }
    return 0;
}
