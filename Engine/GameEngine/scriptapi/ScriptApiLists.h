#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script functions of the script API, one list per area (one source file each). Every function reads
// its arguments by position with the script manager's readers, empties the stack, does its work and pushes
// its results with the script manager's pushers; a wrong argument is a script error and the function's
// empty answer (ScriptFunctionEntry::mEmpty), never a Lua error, except where an entry says it raises.

extern const ScriptFunctionList gEngineScriptFunctions;
extern const ScriptFunctionList gInputScriptFunctions;
extern const ScriptFunctionList gCursorScriptFunctions;
extern const ScriptFunctionList gCameraScriptFunctions;
extern const ScriptFunctionList gAgentScreenScriptFunctions;
extern const ScriptFunctionList gLuaTableFunctions;   // the "table" library's additions
extern const ScriptFunctionList gLuaStringFunctions;  // Symbols, UTF-8 text, value kinds
extern const ScriptFunctionList gLuaThreadFunctions;  // script threads
extern const ScriptFunctionList gLuaMathFunctions;    // vectors, quaternions, rays
extern const ScriptFunctionList gLuaPropertyFunctions; // property sets
extern const ScriptFunctionList gLuaPropertyCallbackFunctions; // property key callbacks
extern const ScriptFunctionList gLuaContainerFunctions; // containers
extern const ScriptFunctionList gAgentPropertyFunctions;  // an agent's property sets
extern const ScriptFunctionList gAgentPlacementFunctions; // an agent's position and rotation
extern const ScriptFunctionList gAgentStateFunctions;     // an agent's visibility, record and modules
extern const ScriptFunctionList gAgentSelectionScriptFunctions; // picking agents, selection-box tests
extern const ScriptFunctionList gAgentGeometryScriptFunctions;  // an agent's box, frame and angles

// The script function lists of the engine's own services.
extern const ScriptFunctionList gScriptFileFunctions;
extern const ScriptFunctionList gScriptQueryFunctions;
extern const ScriptFunctionList gScriptLoadFunctions;
extern const ScriptFunctionList gScriptRegistryFunctions;
extern const ScriptFunctionList gScriptBundleFunctions;
extern const ScriptFunctionList gWalkBoxesScriptFunctions; // walk boxes
extern const ScriptFunctionList gRulesScriptFunctions;     // rules, rule sets, the game-logic set
extern const ScriptFunctionList gIdleSlotScriptFunctions;  // idle slot defaults
extern const ScriptFunctionList gSaveLoadScriptFunctions;  // runtime property sets, the save indicator
extern const ScriptFunctionList gScriptResourceLocationFunctions;
extern const ScriptFunctionList gScriptResourceSetFunctions;
extern const ScriptFunctionList gScriptResourceFunctions;
extern const ScriptFunctionList gScriptHttpFunctions; // web requests, JSON
extern const ScriptFunctionList gScriptEventLogFunctions; // event logs and their stores

// Agents and scenes.
extern const ScriptFunctionList gAgentScriptFunctions;
extern const ScriptFunctionList gSceneScriptFunctions;
extern const ScriptFunctionList gPhysicsScriptFunctions; // physics moves of agents
extern const ScriptFunctionList gPathAgentScriptFunctions; // facing, matching and path settings of agents
extern const ScriptFunctionList gRolloverScriptFunctions; // rollover callbacks, text and looks
extern const ScriptFunctionList gControllerScriptFunctions; // playback controllers
extern const ScriptFunctionList gAnimationResourceScriptFunctions; // animation resources
extern const ScriptFunctionList gLanguageScriptFunctions; // languages and localized lines
extern const ScriptFunctionList gDlgSystemScriptFunctions; // the dialog-tree system's switch and settings
extern const ScriptFunctionList gWalkAnimatorScriptFunctions; // walk animators and look-at targets
extern const ScriptFunctionList gDlgResourceScriptFunctions; // whole dialog trees: aliases, agents, preloading
extern const ScriptFunctionList gScriptDocumentFunctions; // documents of the web service, down and up
extern const ScriptFunctionList gScriptCredentialFunctions; // the player's service credentials
extern const ScriptFunctionList gSoundPlaybackScriptFunctions; // playing sounds and steering them by controller
extern const ScriptFunctionList gActingScriptFunctions; // actors, models, style-guide idles, style idle switches
extern const ScriptFunctionList gDlgQueryScriptFunctions; // walking a dialog tree, reading its nodes' data
extern const ScriptFunctionList gSubtitleScriptFunctions; // subtitle callbacks, queries, skipping to the end
extern const ScriptFunctionList gScriptCloudFunctions; // cloud sync of saves and content
extern const ScriptFunctionList gScriptHashFunctions; // CRC-32 and keyed SHA-256 of texts
extern const ScriptFunctionList gChoreScriptFunctions; // playing chores, reading and editing loaded chores
extern const ScriptFunctionList gDlgRunScriptFunctions; // running dialog trees, waiting on them, stopping them
extern const ScriptFunctionList gDlgChoiceScriptFunctions; // dialog callbacks, offered choices, look-ahead
extern const ScriptFunctionList gEngineSwitchScriptFunctions; // random numbers, timers, restarts, engine switches
extern const ScriptFunctionList gScriptPlatformFunctions;    // the platform's services: store, settings, screens
extern const ScriptFunctionList gScriptConsoleStubFunctions; // console-era and development-tool names
extern const ScriptFunctionList gScriptInstallFunctions;     // the installer's records, engine queries
extern const ScriptFunctionList gScriptMailFunctions;        // the mail interface, which holds nothing here
extern const ScriptFunctionList gRenderControlScriptFunctions; // drawing on and off, sizes, quality, features
extern const ScriptFunctionList gScriptSyncFsFunctions; // synchronised file systems: refresh, size, erase
extern const ScriptFunctionList gTextScriptFunctions; // text objects: their keys, lines, pages and reveal
extern const ScriptFunctionList gParticleScriptFunctions; // particle emitters: live and spawned counts
extern const ScriptFunctionList gDialogRunScriptFunctions;   // running older dialogs, their options
extern const ScriptFunctionList gDialogStateScriptFunctions; // older dialogs' state, choices, UI callbacks
extern const ScriptFunctionList gDialogQueryScriptFunctions; // older dialog resources read without a run


class Symbol;
// Whether a resource set of the name exists (the resource set functions install it).
extern bool (*gpResourceSetExists)(const Symbol& name);
