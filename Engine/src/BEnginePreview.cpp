// The preview of a sample from the browser: the requests the main thread makes of the preview
// voice, and the release of a preview sample that no longer plays.
#include "Engine/BEngine.h"

#include "Engine/BSamplePool.h"
#include "Engine/BZone.h"

void BEngine::HandlePreviewRequests() noexcept
{
    std::int32_t state = previewState.load(std::memory_order_acquire);
    while (state >= kPreviewStartRequested
           && !previewState.compare_exchange_weak(state, kPreviewLoaded, std::memory_order_acq_rel)) {
    }
}

void BEngine::IO_StopPreview(bool wait)
{
    if (IsProcessingSuspended())
        return;
    if (!wait) {
        std::int32_t playing = kPreviewPlaying;
        previewState.compare_exchange_strong(playing, kPreviewStopRequested, std::memory_order_acq_rel);
        return;
    }
    // Asked again until the preview has answered. The answer is the state leaving 2 and 5; a
    // suspension that starts meanwhile does not keep the loop going, since the answer comes
    // within the job.
    do {
        jobManager->scheduleAndWait([this] {
            std::int32_t playing = kPreviewPlaying;
            previewState.compare_exchange_strong(playing, kPreviewStopRequested, std::memory_order_acq_rel);
            HandlePreviewRequests();
        });
    } while (previewState.load(std::memory_order_acquire) > kPreviewLoaded);
}

void BEngine::IO_ClearPreviewSample()
{
    std::int32_t loaded = kPreviewLoaded;
    if (previewState.load(std::memory_order_acquire) != loaded)
        return;
    if (previewZone != nullptr)
        BSamplePool::Get().ClearSample(*previewZone);
    previewSample = nullptr;
    previewState.compare_exchange_strong(loaded, kPreviewIdle, std::memory_order_acq_rel);
}

void BEngine::releasePreviewOnShutdown()
{
    if (!IsProcessingSuspended()) {
        do {
            jobManager->scheduleAndWait([this] {
                std::int32_t playing = kPreviewPlaying;
                previewState.compare_exchange_strong(playing, kPreviewStopRequested, std::memory_order_acq_rel);
                HandlePreviewRequests();
            });
        } while (!IsProcessingSuspended() && previewState.load(std::memory_order_acquire) > kPreviewLoaded);
    }
    IO_ClearPreviewSample();
}

void BEngine::HandlePreviewVoice()
{
    // The preview voice comes with the voice release; the requests are answered as before.
    HandlePreviewRequests();
}
