#pragma once

#include <atomic>
#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/dlg/model/DlgNodeCriteria.h"
#include "GameEngine/dlg/model/DlgStructs.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

class DlgContext;
class DlgNodeInstance;
class DlgChildInstance;

// Observes the run-time objects of a run: each context of the run hands itself to every visitor of its run
// once. Every node instance, whatever its kind, arrives at VisitNodeInstance: no visitor treats one kind
// apart from the others, so there is no operation per kind that would only hand the node on to it.
class DlgContextVisitor {
public:
    static void RefCountHook(DlgContextVisitor* visitor, int delta);

    DlgContextVisitor() = default;
    DlgContextVisitor(const DlgContextVisitor&) = delete;
    DlgContextVisitor& operator=(const DlgContextVisitor&) = delete;
    virtual ~DlgContextVisitor() = default;

    // A running dialog's own context.
    virtual void VisitDlgInstance(const Ptr<DlgContext>& instance);
    virtual void VisitChildInstance(const Ptr<DlgChildInstance>& instance);
    virtual void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance);

    std::atomic<int32_t> mRefCount{0};
    // How many objects this visitor was handed (the concrete visitors count).
    int32_t mVisitCount = 0;
};

class DlgContextVisitorFactory {
public:
    virtual ~DlgContextVisitorFactory() = default;
    virtual void Create(Ptr<DlgContextVisitor>& out) const = 0;
};

// Records the nodes of a run that meet its criteria, in visiting order; with halt-on-match the first match
// halts its instance and holds the run.
class DlgVisitorNodeFinderCrit : public DlgContextVisitor {
public:
    explicit DlgVisitorNodeFinderCrit(bool haltOnMatch) : mbHaltOnMatch(haltOnMatch) {}

    void VisitDlgInstance(const Ptr<DlgContext>& instance) override;
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;

    DlgNodeCriteria mCriteria;
    DCArray<DlgStructs::DlgObjIDAndDlg> mFound;
    bool mbHaltOnMatch;
};

// Merges one kind of property set of every node and child of a run, over base defaults.
class DlgVisitorPropCollector : public DlgContextVisitor {
public:
    DlgVisitorPropCollector();

    void VisitDlgInstance(const Ptr<DlgContext>& instance) override;
    void VisitChildInstance(const Ptr<DlgChildInstance>& instance) override;
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;
    void AddProps(PropertySet& props);

    PropertySet mCollectedProps;
    PropertySet mBaseProps;
    // Made when the base first joins the collected props.
    Handle<PropertySet> mhBaseProps;
    int32_t mPropsKind = 1;
};

class DlgVisitorNodeFinderCritFactory : public DlgContextVisitorFactory {
public:
    void Create(Ptr<DlgContextVisitor>& out) const override;
    static const DlgVisitorNodeFinderCritFactory sInstance;
};

class DlgVisitorPropCollectorFactory : public DlgContextVisitorFactory {
public:
    void Create(Ptr<DlgContextVisitor>& out) const override;
    static const DlgVisitorPropCollectorFactory sInstance;
};
