#include "GameEngine/core/Transform.h"

void Transform::FormatText(String& out) const {
    String trans;
    mRot.FormatText(out);
    mTrans.FormatText(trans);
    out.push_back('|');
    out.append(trans);
}

void Transform::ParseText(const String& text) {
    const size_t bar = text.find('|');
    if (bar == String::npos) return;
    mRot.ParseText(text.substr(0, bar));
    mTrans.ParseText(text.substr(bar + 1));
}
