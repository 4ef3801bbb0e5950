#include "GameEngine/render/RenderFrameManager.h"

#include "GameEngine/render/RxRenderResource.h"

void RenderFrameManager::SubmitDeferredDeletesFrame() {
    ProcessOffThreadReleases();
    // Executed in place: every frame before the one being built has been drawn (0 - 1 wraps to the
    // largest frame number while no frame manager runs, so everything released goes).
    RunDeferredResourceDeletes(CurrentFrameNumber() - 1);
}
