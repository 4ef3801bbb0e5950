#pragma once

#include <cstdint>

#include "GameEngine/core/String.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/resource/Handle.h"

class Dlg;

// Type codes of the node callbacks besides the node class ids 1 to 18.
inline constexpr int32_t kDlgCallbackEveryNode = 21;
inline constexpr int32_t kDlgCallbackChoice = 22;
inline constexpr int32_t kDlgCallbackConditionalCase = 23;

// Registers (or replaces) the Lua function named by the text for a type code.
void SetDlgNodeBeginCallback(int32_t typeCode, const String& function);
void SetDlgNodeEndCallback(int32_t typeCode, const String& function);
// The function of the type code, then the one of code 21 (never for codes 22 and 23). Each gets the dialog's
// name, "dlg_id: " and the node id, the run id and the execution count as values: a name holding quotes or
// new lines reaches the function as it is.
void CallDlgNodeBeginCallbacks(int32_t typeCode, const Handle<Dlg>& dlg, const DlgObjID& node, int32_t contextID,
                               int32_t executionCount);
void CallDlgNodeEndCallbacks(int32_t typeCode, const Handle<Dlg>& dlg, const DlgObjID& node, int32_t contextID,
                             int32_t executionCount);
// Empties the node callback tables and the four dialog callback lists.
void ClearDlgScriptCallbacks();
