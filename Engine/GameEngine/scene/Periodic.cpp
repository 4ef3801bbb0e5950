#include "GameEngine/scene/Periodic.h"

#include "GameEngine/scene/Subtitle.h"

Periodic::Periodic() {
    // The newest object runs first: an owner made before what it owns sees its objects' updates of the
    // same frame (a dialog's timed texts are done before the dialog UI looks at them).
    mpNext = spFirst;
    if (spFirst)
        spFirst->mpPrev = this;
    else
        spLast = this;
    spFirst = this;
    ++sCount;
}

Periodic::~Periodic() {
    if (spWalkNext == this) spWalkNext = mpNext;
    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else
        spFirst = mpNext;
    if (mpNext)
        mpNext->mpPrev = mpPrev;
    else
        spLast = mpPrev;
    --sCount;
}

void Periodic::UpdateAll() {
    // Subtitles are walked in their own packed array, first: a line's subtitle is newer than the timed text
    // or dialog that made it, and newer objects run first.
    Subtitle::UpdateAll();
    Periodic* const outerNext = spWalkNext;
    ++sWalkDepth;
    Periodic* object = spFirst;
    while (object) {
        spWalkNext = object->mpNext;
        object->Update();
        // The object may be gone: the pass goes on from what was after it.
        object = spWalkNext;
    }
    --sWalkDepth;
    spWalkNext = outerNext;
}
