#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>

struct lua_State;
class Dlg;
class DlgChild;
class DlgNode;
class DlgObjectPropsOwner;

// How the dialog-tree script functions name their objects: a dialog by its resource, a node or child by name
// or by "dlg_id: <decimal>", and how they hand nodes and children back.

// A dialog argument: a name (".dlog" added when it has no extension), a Symbol or a dialog's handle object.
// Nothing is loaded.
Handle<Dlg> GetDlgArgument(lua_State* L, int index);

// An id argument (a run's, a choice's, a depth): the number truncated toward zero; -1 for anything that is
// not a number or lies outside 32 bits.
int32_t ReadDlgIDArgument(lua_State* L, int index);

// The id of "dlg_id: <decimal>" (blanks before the digits skipped, stopping at the first non-digit). False for
// any other text, and for digits past 64 bits, which name nothing.
bool ParseDlgObjIDText(const char* text, DlgObjID& id);

// Resolves a node or child argument in the dialog, loading it when needed: an id text names an id (a node,
// else a child), any other text, a number's text or a Symbol a name (the first node of it, else the first
// child). At most one out is set; both are null when nothing matches or the dialog does not load.
void GetDlgObjectArgument(lua_State* L, int index, const Handle<Dlg>& dlg, DlgNode** node, DlgChild** child);

// "dlg_id: <decimal>"; answers the new stack top.
int PushDlgObjIDString(lua_State* L, const DlgObjID& id);

// A table {"Node ID", "NodeID": the id text, "Dlog": the dialog's handle object, "Type": the node or child
// kind name as a Symbol}. The id should name a node or child of the loaded dialog; otherwise "Type" is left
// out.
void PushDlgNodeRef(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg);

// The handle object of the handle's record (made on first use); nothing pushed and 0 for an empty handle.
int PushHandleToScript(lua_State* L, const HandleBase& handle);

// Pushes the value of the key in the object's user properties (parents searched) and answers true; pushes
// nothing and answers false when there is no object, no user set or no such key.
bool PushDlgUserPropValue(lua_State* L, DlgObjectPropsOwner* object, const Symbol& key);
