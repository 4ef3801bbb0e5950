#include "GameEngine/animation/CompressedPathBlockingValue.h"

void MetaTypeSetUp<CompressedPathBlockingValue::CompressedPathInfoKey>::Describe(
    MetaTypeBuilder<CompressedPathBlockingValue::CompressedPathInfoKey>& b) {
    using Key = CompressedPathBlockingValue::CompressedPathInfoKey;
    b.Member("mFocusAgentName", &Key::mFocusAgentName);
    b.Member("mFocusAgentBoneName", &Key::mFocusAgentBoneName);
    b.Member("mFocusAgentOffset", &Key::mFocusAgentOffset);
    b.Member("mfDampingFactor", &Key::mfDampingFactor);
}
