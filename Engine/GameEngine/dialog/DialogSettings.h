/*
 * Gives the dialog code one shared spelling for the file names, property keys and text markers it
 * looks things up by. Nothing here runs: the constants are compile-time character arrays, and
 * being inline they are one object across all sources that include them. Two places that must
 * agree on a key do so by naming the same constant, so a changed spelling no longer matches data
 * stored under the old one.
 */
#pragma once

// Names the older dialog system shares: its property sets, the keys of an item's run-time state, the tool
// settings and preference keys, and the acting-command delimiters of line texts.
inline constexpr const char kDialogRuntimePropsName[] = "runtime_dialog_logic.prop";
// One default set per element class that has one; texts have none, so there is no sixth name.
inline constexpr const char kDialogDefaultDialogProps[] = "Default_Dialog_Dialog.prop";
inline constexpr const char kDialogDefaultBranchProps[] = "Default_Dialog_Branch.prop";
inline constexpr const char kDialogDefaultItemProps[] = "Default_Dialog_Item.prop";
inline constexpr const char kDialogDefaultExchangeProps[] = "Default_Dialog_Exchange.prop";
inline constexpr const char kDialogDefaultLineProps[] = "Default_Dialog_Line.prop";

inline constexpr const char kDialogVisibleKey[] = "dlg visible";
inline constexpr const char kDialogCurrentExchangeIndexKey[] = "dlg current exchange index";
inline constexpr const char kDialogVisitedKey[] = "dlg visited";
inline constexpr const char kDialogUsedExchangeIDsKey[] = "dlg used exchange IDs";
// Followed by the exchange index in decimal: "sp_12".
inline constexpr const char kDialogShufflePrefix[] = "sp_";

inline constexpr const char kDialogToolSettingsName[] = "tool_dialog.prop";
inline constexpr const char kDialogDefaultItemPlaybackModeKey[] = "Default Item Playback Mode";
inline constexpr const char kDialogDefaultBranchPersistKey[] = "Default Branch Background Chore Persist Across Jumps";
// While this preference is not false, a copied solo item whose name is taken gets a number: "Door"
// becomes "Door1".
inline constexpr const char kDialogPostfixSoloItemsKey[] = "Dialog - Postfix Solo Items";
inline constexpr const char kDialogPostfixTextItemsKey[] = "Dialog - Postfix Text Items";
inline constexpr const char kDialogCutPasteWarningKey[] = "Cut/Paste Between Editors Warning On";
inline constexpr const char kDialogSuppressLocalizationWarningKey[] = "Suppress post-localization edit warning";
inline constexpr const char kDialogStyleGuideOverrideMapKey[] = "Style Guide Override Map";
inline constexpr const char kDialogOnlyLocalDatabaseKey[] = "SQL Use Only Local Database";
inline constexpr const char kDialogPauseDefaultLengthKey[] = "Acting-Command Pause Default Length";

// Strings of one character plus the terminator, not single chars.
inline constexpr const char kDialogActingOpen[] = "{";
inline constexpr const char kDialogActingClose[] = "}";
inline constexpr const char kDialogSystemChannel[] = "Dialog System";
