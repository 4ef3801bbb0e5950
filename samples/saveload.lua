-- The saved game: the boot script saves the game into a slot of the user's folder, changes it, and loads the
-- slot again before the player can act. The load (carried out at the next frame) replaces the whole game:
-- scenes close, and the scripts start anew with "loaded" true from the script the save names (the boot
-- script), so the game is set up again and finds its saved runtime sets back, this file's and the watchman's.

if loaded then
    local state = SaveLoadGetRuntimeProperties("sample_save.prop")
    Check("Save: restored from the slot, " .. tostring(PropertyGet(state, "Lanterns Lit")) .. " lanterns are lit")
    return
end

local state = SaveLoadGetRuntimeProperties("sample_save.prop")
PropertyCreate(state, "Lanterns Lit", "int", 2)
ScriptManagerSetCurrentScriptName("_boot.lua")
Check("Save: 2 lanterns lit; saved as " .. tostring(SaveGame("Saves/slot1.sav")))
PropertySet(state, "Lanterns Lit", 5)
Check("Save: now " .. PropertyGet(state, "Lanterns Lit") .. " lanterns are lit; the slot is loaded at the next frame")
LoadGame("slot1")
