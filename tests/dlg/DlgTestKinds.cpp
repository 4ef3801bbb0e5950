/*
 * Supplies the out-of-line half of the test kinds: each object reports its own type description,
 * and each description names its base so that inherited members are handled with it.
 */
#include "dlg/DlgTestKinds.h"

namespace dlgtest {

MetaClassDescription* TestChild::GetMetaClassDescription() const { return TypeDescriptionOf<TestChild>(); }
MetaClassDescription* TestCase::GetMetaClassDescription() const { return TypeDescriptionOf<TestCase>(); }
// Tells the set which kind of child it holds; TestCase is a different kind.
MetaClassDescription* TestChildSet::GetChildTypeDescription() const { return TypeDescriptionOf<TestChild>(); }
MetaClassDescription* TestChildSet::GetMetaClassDescription() const { return TypeDescriptionOf<TestChildSet>(); }
MetaClassDescription* TestNode::GetMetaClassDescription() const { return TypeDescriptionOf<TestNode>(); }

} // namespace dlgtest

using namespace dlgtest;

void MetaTypeSetUp<TestChild>::Describe(MetaTypeBuilder<TestChild>& b) {
    b.Lifetime(&MetaLifetimeVirtual<TestChild>::kTable);
    b.Base<DlgChild>();
    // Being described is what lets the weight be written and read with the child.
    b.Member("mWeight", &TestChild::mWeight);
}

void MetaTypeSetUp<TestCase>::Describe(MetaTypeBuilder<TestCase>& b) {
    b.Lifetime(&MetaLifetimeVirtual<TestCase>::kTable);
    b.Base<DlgChild>();
}

void MetaTypeSetUp<TestChildSet>::Describe(MetaTypeBuilder<TestChildSet>& b) {
    b.Lifetime(&MetaLifetimeVirtual<TestChildSet>::kTable);
    b.Base<DlgChildSet>();
}

void MetaTypeSetUp<TestNode>::Describe(MetaTypeBuilder<TestNode>& b) {
    b.Lifetime(&MetaLifetimeVirtual<TestNode>::kTable);
    b.Base<DlgNode>();
    // The set is described as a member of the node, separately from its registration by name in
    // the constructors.
    b.Member("mChoices", &TestNode::mChoices);
}
