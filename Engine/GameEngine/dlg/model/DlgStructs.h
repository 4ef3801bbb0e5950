#pragma once

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/resource/Handle.h"

class DlgNode;

// A node and the dialog that holds it: what the dialog walks and script functions hand around.
struct DlgNodeAndDlg {
    DlgNode* mpNode = nullptr;
    Handle<Dlg> mhDlg;
};

namespace DlgStructs {

// An object of a dialog by id, and the dialog.
struct DlgObjIDAndDlg {
    DlgObjID mID;
    Handle<Dlg> mhDlg;
};

} // namespace DlgStructs

// Described so a jump request's payload can carry the nodes to run after the jump.
template <>
struct MetaTypeName<DlgStructs::DlgObjIDAndDlg> {
    static constexpr auto kName = MetaName("DlgStructs::DlgObjIDAndDlg");
};
template <>
struct MetaTypeSetUp<DlgStructs::DlgObjIDAndDlg> {
    static void Describe(MetaTypeBuilder<DlgStructs::DlgObjIDAndDlg>& b);
};
