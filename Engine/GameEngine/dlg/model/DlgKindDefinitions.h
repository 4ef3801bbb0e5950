#pragma once

// The definitions every node, child and child-set kind repeats; only the kinds' own source files use them.

#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/MetaRegistration.h"

#define DLG_DEFINE_NODE_KIND(Kind)                                                                                 \
    DlgNodeClassInfo Kind::sClassInfo;                                                                             \
    DlgNodeFactory* Kind::GetFactory() {                                                                           \
        static DlgNodeFactoryOf<Kind> sFactory;                                                                    \
        return &sFactory;                                                                                          \
    }                                                                                                              \
    MetaClassDescription* Kind::GetMetaClassDescription() const { return TypeDescriptionOf<Kind>(); }

#define DLG_DEFINE_CHILD_KIND(Kind, PREFIX)                                                                        \
    DlgChildClassInfo Kind::sClassInfo;                                                                            \
    MetaClassDescription* Kind::GetMetaClassDescription() const { return TypeDescriptionOf<Kind>(); }              \
    String Kind::GetDisplayPrefix() const { return String(PREFIX); }

// A child set's description names only its base.
#define DLG_DEFINE_CHILD_SET_KIND(SetKind, ChildKind)                                                              \
    MetaClassDescription* SetKind::GetChildTypeDescription() const { return TypeDescriptionOf<ChildKind>(); }     \
    MetaClassDescription* SetKind::GetMetaClassDescription() const { return TypeDescriptionOf<SetKind>(); }       \
    void MetaTypeSetUp<SetKind>::Describe(MetaTypeBuilder<SetKind>& b) {                                           \
        b.Lifetime(&MetaLifetimeVirtual<SetKind>::kTable);                                                         \
        b.Base<DlgChildSet>();                                                                                     \
    }

// The set-up steps every node kind shares: flag 0x8 and the lifetime table with the dynamic type.
template <class Kind>
void DescribeDlgNodeKind(MetaTypeBuilder<Kind>& b) {
    b.AddFlags(8);
    b.Lifetime(&MetaLifetimeVirtual<Kind>::kTable);
}

// A child kind: flag 0x8, its lifetime table, its child part first.
template <class Kind>
void DescribeDlgChildKind(MetaTypeBuilder<Kind>& b) {
    b.AddFlags(8);
    b.Lifetime(&MetaLifetimeVirtual<Kind>::kTable);
    b.template Base<DlgChild>();
}
