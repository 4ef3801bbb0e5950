#include "GameEngine/scene/Periodic.h"

Periodic::Periodic() {
    mpPrev = spLast;
    if (spLast)
        spLast->mpNext = this;
    else
        spFirst = this;
    spLast = this;
    ++sCount;
    // Made during a pass whose cursor has reached the end: the pass goes on with this one.
    if (sWalkDepth > 0 && !spWalkNext) spWalkNext = this;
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
