-- The sample game's project script: the engine runs it once at start-up, before the boot script.

Print("Project: Lantern Hill")

-- The data is mounted through resource sets made by the "_resdesc" scripts; the patch's set is searched first.
local mounted = {}
for _, set in ipairs({ "Project", "Project Game Data", "Patch", "Patch Game Data" }) do
    if ResourceSetEnabled(set) then mounted[#mounted + 1] = set end
end
PrintVerbose("Resources: mounted sets " .. table.concat(mounted, ", "))
PrintVerbose("Resources: the notice says " .. PropertyGet("notice.prop", "Notice"))

-- The project turns the dialog-tree system on ("dialog_system_info.prop"): start-up then registers its node kinds.
PrintVerbose("Project: the dialog-tree system is " .. (DlgIs20SystemEnabled() and "on" or "off"))
-- The lamplighter's exchanges are played by the lantern bearer once the dialogs run.
DlgSetExchangeChoreAgentRemap("Lamplighter", "Lantern Bearer")
