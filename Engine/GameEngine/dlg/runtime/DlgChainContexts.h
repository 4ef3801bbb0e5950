#pragma once

#include <cstdint>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/resource/Handle.h"

class Dlg;
class DlgNodeCriteria;

// The rules of a chain of nodes: action chains (nodes that act), data chains (nodes that carry text), and the
// unspecified kind, which hands each question to the kind its chain probes as. Flow and annotation nodes fit
// either. Nothing of a running dialog consults them; tools and tests do.
class DlgNodeChainContext {
public:
    virtual ~DlgNodeChainContext() = default;

    virtual int32_t GetType() const = 0;
    virtual bool IsChainConsistent(const Handle<Dlg>& dlg, const DlgObjID& id) = 0;
    virtual void FillNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dlg, const DlgObjID& id) = 0;
    virtual void FillNodeCriteriaFor(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNodeCriteria& criteria) = 0;
    virtual void FillNodeCriteriaForOther(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNodeCriteria& criteria) = 0;
    virtual bool AcceptsNode(const Handle<Dlg>& dlg, const DlgObjID& id) = 0;
    virtual bool AcceptsNodeFor(const Handle<Dlg>& dlg, const DlgObjID& chainObject, const DlgObjID& candidate) = 0;
    virtual bool AcceptsNodeForOther(const Handle<Dlg>& dlg, const DlgObjID& chainObject,
                                     const DlgObjID& candidate) = 0;
};

// Empties the registry, then maps 1, 2 and 3 to the unspecified, action and data contexts.
void RegisterChainContexts();
// The registered context of the type, or null.
DlgNodeChainContext* FindChainContext(int32_t type);
