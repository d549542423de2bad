#pragma once
// SER::ProgressGlue: turns the progress reports of a read pass (instruments of a multi, zones of
// an instrument) into the two levels of a progress dialog and answers the cancel query from it.
// Owned by the pass's SER::Context; the dialog is borrowed. Used on the loading thread only.

#include "Core/BString.h"
#include "Engine/Serialization/Context.h"

#include <string>

class QGLProgressDialogFrontend;

namespace SER {

class ProgressGlue final : public ProgressObserver, public UserAbortRequest {
public:
    explicit ProgressGlue(QGLProgressDialogFrontend* dialog) noexcept : m_dialog(dialog) {}

    void bankStarted(const BString& name, int count) override;
    void programStarted(const BString& name, int count) override;
    void programFinished() override;
    void zoneFinished() override;
    bool userWantsAbort() const override;

    struct Level {
        int total = 0;
        int done = 0;
        float value = 0.0f;
        std::string text;
    };
    // Inspection, for the dialog tests.
    const Level& bankLevel() const noexcept { return m_bank; }
    const Level& programLevel() const noexcept { return m_program; }
    bool bankLevelOn() const noexcept { return m_bankOn; }

private:
    static void Advance(Level& level) noexcept;
    void Publish();

    QGLProgressDialogFrontend* m_dialog;
    Level m_bank;
    Level m_program;
    bool m_bankOn = false;
};

} // namespace SER
