// The kinds that hold children: Choices, Conditional, Sequence and Parallel, with their children and sets.

#include "GameEngine/dlg/model/DlgKindDefinitions.h"

namespace {

// The keys the kinds register their child sets under.
Symbol KeyChoices() { return Symbol("choices"); }
Symbol KeyPreChoices() { return Symbol("pre-choices"); }
Symbol KeyPostChoices() { return Symbol("post-choices"); }
Symbol KeyCases() { return Symbol("cases"); }
Symbol KeyElements() { return Symbol("elements"); }
Symbol KeyPElements() { return Symbol("pelements"); }

// Pushes a node's own set, seen through its base type, and returns the array's size afterwards.
// That size includes whatever the caller already had in the array, so it is a running total and
// not the number added here.
template <class T>
int32_t AppendSet(DCArray<Ptr<DlgChildSet>>& sets, T& set) {
    // The set is a member inside the node, not an allocation of its own, so the pointer is good
    // only while the node lives.
    sets.Push(Ptr<DlgChildSet>(&set));
    return sets.GetSize();
}

} // namespace

// Element and PElement share the label "Element:", so a label does not tell the kinds apart.
DLG_DEFINE_CHILD_KIND(DlgChoice, "Choice:")
DLG_DEFINE_CHILD_KIND(DlgChoicesChildPre, "Pre Choice:")
DLG_DEFINE_CHILD_KIND(DlgChoicesChildPost, "Post Choice:")
DLG_DEFINE_CHILD_KIND(DlgConditionalCase, "Case:")
DLG_DEFINE_CHILD_KIND(DlgNodeSequence::Element, "Element:")
DLG_DEFINE_CHILD_KIND(DlgNodeParallel::PElement, "Element:")

DLG_DEFINE_CHILD_SET_KIND(DlgChildSetChoice, DlgChoice)
DLG_DEFINE_CHILD_SET_KIND(DlgChildSetChoicesChildPre, DlgChoicesChildPre)
DLG_DEFINE_CHILD_SET_KIND(DlgChildSetChoicesChildPost, DlgChoicesChildPost)
DLG_DEFINE_CHILD_SET_KIND(DlgChildSetConditionalCase, DlgConditionalCase)
DLG_DEFINE_CHILD_SET_KIND(DlgNodeSequence::DlgChildSetElement, DlgNodeSequence::Element)
DLG_DEFINE_CHILD_SET_KIND(DlgNodeParallel::DlgChildSetElement, DlgNodeParallel::PElement)

DLG_DEFINE_NODE_KIND(DlgNodeChoices)
DLG_DEFINE_NODE_KIND(DlgNodeConditional)
DLG_DEFINE_NODE_KIND(DlgNodeSequence)
DLG_DEFINE_NODE_KIND(DlgNodeParallel)

// ---- Choices ------------------------------------------------------------------------------------------------

DlgNodeChoices::DlgNodeChoices() : DlgNode(kKind) { RegisterChildSets(); }

DlgNodeChoices::DlgNodeChoices(const DlgNodeChoices& other)
    : DlgNode(other), mChoices(other.mChoices), mPreChoice(other.mPreChoice), mPostChoice(other.mPostChoice) {
    // The copy's names have to lead to its own three sets. Entries taken from the original would
    // hold the addresses of the original's members.
    RegisterChildSets();
}

// The map names the sets: it must forget them before they go.
DlgNodeChoices::~DlgNodeChoices() { mChildSetsByName.clear(); }

// Called from the constructor bodies, when the member sets already exist. A new child set has to
// be added here, in the copy constructor's list, in GetChildSets and in the description, since
// nothing ties the four together.
void DlgNodeChoices::RegisterChildSets() {
    AddChildSet(KeyChoices(), &mChoices);
    AddChildSet(KeyPreChoices(), &mPreChoice);
    AddChildSet(KeyPostChoices(), &mPostChoice);
}

// Hands the sets out as pre-choice, choices, post-choice, which is not the order they are
// registered in. Each AppendSet returns the size so far, so the last one's answer covers all
// three: an empty array gives 3, and one that came in with two sets gives 5.
int32_t DlgNodeChoices::GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) {
    AppendSet(sets, mPreChoice);
    AppendSet(sets, mChoices);
    return AppendSet(sets, mPostChoice);
}

// ---- Conditional --------------------------------------------------------------------------------------------

DlgNodeConditional::DlgNodeConditional() : DlgNode(kKind) { AddChildSet(KeyCases(), &mCases); }

DlgNodeConditional::DlgNodeConditional(const DlgNodeConditional& other) : DlgNode(other), mCases(other.mCases) {
    // Registers this object's mCases, for the same reason as in the copy of a DlgNodeChoices.
    AddChildSet(KeyCases(), &mCases);
}

// The destructor body runs before mCases is destroyed, and the base part is destroyed only after
// it. Without the clear, the map would for a while hold the address of a set that is gone.
DlgNodeConditional::~DlgNodeConditional() { mChildSetsByName.clear(); }

// The array is not cleared first: a caller that reuses one finds the cases after the sets it
// already holds.
int32_t DlgNodeConditional::GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) { return AppendSet(sets, mCases); }

// ---- Sequence -----------------------------------------------------------------------------------------------

DlgNodeSequence::DlgNodeSequence() : DlgNode(kKind) { AddChildSet(KeyElements(), &mElements); }

// A written-out copy constructor copies only what it lists. A member added to the sequence and
// forgotten here would quietly take its default value in each copy.
DlgNodeSequence::DlgNodeSequence(const DlgNodeSequence& other)
    : DlgNode(other), mPlaybackMode(other.mPlaybackMode), mLifetimeMode(other.mLifetimeMode),
      mElements(other.mElements), mElemUseCriteria(other.mElemUseCriteria) {
    AddChildSet(KeyElements(), &mElements);
}

DlgNodeSequence::~DlgNodeSequence() { mChildSetsByName.clear(); }

int32_t DlgNodeSequence::GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) { return AppendSet(sets, mElements); }

// ---- Parallel -----------------------------------------------------------------------------------------------

DlgNodeParallel::DlgNodeParallel() : DlgNode(kKind) { AddChildSet(KeyPElements(), &mPElements); }

DlgNodeParallel::DlgNodeParallel(const DlgNodeParallel& other)
    : DlgNode(other), mPElements(other.mPElements), mElemUseCriteria(other.mElemUseCriteria) {
    // The key differs from the sequence's: "pelements" here, "elements" there. A lookup by name
    // has to use the one that fits the node.
    AddChildSet(KeyPElements(), &mPElements);
}

DlgNodeParallel::~DlgNodeParallel() { mChildSetsByName.clear(); }

int32_t DlgNodeParallel::GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) { return AppendSet(sets, mPElements); }

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<DlgChoice>::Describe(MetaTypeBuilder<DlgChoice>& b) {
    DescribeDlgChildKind(b);
    // Of the child kinds described here, the choice alone names a further base, so its condition
    // set is described along with the shared child part.
    b.Base<DlgConditionSet>();
}

void MetaTypeSetUp<DlgChoicesChildPre>::Describe(MetaTypeBuilder<DlgChoicesChildPre>& b) { DescribeDlgChildKind(b); }

void MetaTypeSetUp<DlgChoicesChildPost>::Describe(MetaTypeBuilder<DlgChoicesChildPost>& b) {
    DescribeDlgChildKind(b);
}

void MetaTypeSetUp<DlgConditionalCase>::Describe(MetaTypeBuilder<DlgConditionalCase>& b) { DescribeDlgChildKind(b); }

// Named values chain from the last one given: the lists read "eOne" ... "eSix", "eIndefinitely", "eMaxPlusOne",
// whose record carries the value flag 0x20.
void MetaTypeSetUp<DlgNodeSequence::Element>::Describe(MetaTypeBuilder<DlgNodeSequence::Element>& b) {
    using E = DlgNodeSequence::Element;
    DescribeDlgChildKind(b);
    MetaMemberBuilder repeat = b.Member("mRepeat", &E::mRepeat, MetaMemberFlag_EnumValue);
    repeat.EnumValue("eMaxPlusOne", E::eMaxPlusOne);
    // The head of the chain is eMaxPlusOne's record only until the next EnumValue call, so the
    // flag has to be set at this point. One call later the same lines would mark eIndefinitely
    // instead. The tests cover a member with no entry or no named value yet.
    if (MetaMemberEntry* entry = repeat.Entry(); entry && entry->mpNamedValues)
        static_cast<MetaEnumValueEntry*>(entry->mpNamedValues)->mFlags |= 0x20;
    repeat.EnumValue("eIndefinitely", E::eIndefinitely)
        .EnumValue("eSix", E::eSix)
        .EnumValue("eFive", E::eFive)
        .EnumValue("eFour", E::eFour)
        .EnumValue("eThree", E::eThree)
        .EnumValue("eTwo", E::eTwo)
        .EnumValue("eOne", E::eOne);
    // Given in reverse, so that the list reads "eUnspecified", "eFirst", "eLast".
    b.Member("mPlayPosition", &E::mPlayPosition, MetaMemberFlag_EnumValue)
        .EnumValue("eLast", E::eLast)
        .EnumValue("eFirst", E::eFirst)
        .EnumValue("eUnspecified", E::eUnspecified);
}

void MetaTypeSetUp<DlgNodeParallel::PElement>::Describe(MetaTypeBuilder<DlgNodeParallel::PElement>& b) {
    DescribeDlgChildKind(b);
}

void MetaTypeSetUp<DlgNodeChoices>::Describe(MetaTypeBuilder<DlgNodeChoices>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mChoices", &DlgNodeChoices::mChoices, 0x20);
    b.Member("mPreChoice", &DlgNodeChoices::mPreChoice, 0x20);
    b.Member("mPostChoice", &DlgNodeChoices::mPostChoice, 0x20);
}

void MetaTypeSetUp<DlgNodeConditional>::Describe(MetaTypeBuilder<DlgNodeConditional>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mCases", &DlgNodeConditional::mCases, 0x20);
}

void MetaTypeSetUp<DlgNodeSequence>::Describe(MetaTypeBuilder<DlgNodeSequence>& b) {
    using S = DlgNodeSequence;
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mElements", &S::mElements, 0x20);
    // The list reads "eSequential", "eShuffle". A value meant to lead it has to be chained last.
    b.Member("mPlaybackMode", &S::mPlaybackMode, MetaMemberFlag_EnumValue)
        .EnumValue("eShuffle", S::eShuffle)
        .EnumValue("eSequential", S::eSequential);
    b.Member("mLifetimeMode", &S::mLifetimeMode, MetaMemberFlag_EnumValue)
        .EnumValue("eSingleSequenceRepeatFinal", S::eSingleSequenceRepeatFinal)
        .EnumValue("eSingleSequence", S::eSingleSequence)
        .EnumValue("eLooping", S::eLooping);
    b.Member("mElemUseCriteria", &S::mElemUseCriteria, 0x20);
}

void MetaTypeSetUp<DlgNodeParallel>::Describe(MetaTypeBuilder<DlgNodeParallel>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mPElements", &DlgNodeParallel::mPElements, 0x20);
    // The criteria appears both here and in the copy constructor's list; the parallel has no
    // playback or lifetime mode to go with it, unlike the sequence.
    b.Member("mElemUseCriteria", &DlgNodeParallel::mElemUseCriteria, 0x20);
}
