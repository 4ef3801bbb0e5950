-- The older dialogs of "lantern.dlg": what the resource holds and, in a project whose dialog-tree system is
-- off, the watchman's greeting run from a script thread: the choices are printed when they are offered, the
-- second is taken, and the branches say when they begin and end.

local talk = "lantern.dlg"
local names = DialogGetAllNames(talk)
if names then
    Check("Dialog: " .. talk .. " holds " .. table.concat(names, ", "))
else
    Check("Dialog: " .. talk .. " did not load")
end

-- The older dialogs run only while the dialog-tree system is off; this project runs the watchman's tree.
if DlgIs20SystemEnabled() then
    Check("Dialog: the greeting stays off while the dialog-tree system is on")
    return
end

function SampleGreetingChoices(id)
    local count = DialogGetNumChoices(id)
    local offered = {}
    for number = 1, count do offered[number] = DialogGetChoiceName(id, number) end
    Tell("Dialog: the watchman offers " .. table.concat(offered, ", "))
    if count >= 2 then
        Tell("Dialog: the bearer chooses " .. DialogGetChoiceName(id, 2))
        DialogSelectChoice(id, 2)
    end
end

function SampleGreetingBranchBegins(id)
    Check("Dialog: a branch of the greeting begins")
end

function SampleGreetingBranchEnds(id)
    Check("Dialog: a branch of the greeting ends")
end

DialogUISetNewChoiceCallback("SampleGreetingChoices")
DialogUISetBranchBeginCallback("SampleGreetingBranchBegins")
DialogUISetBranchEndCallback("SampleGreetingBranchEnds")

-- Run in the restored game: the boot script's load resets the running game, and with it the dialogs.
if not loaded then return end
ThreadStart(function()
    DialogRunAndWait(talk, "greeting")
    Tell("Dialog: the greeting is over")
end)
