-- Dialog trees: the watchman's evening talk with the lamplighter, and the agents who speak it through the
-- project's actor-to-agent map ("Actor to Agent Map" in the project settings).

local talk = "watchman.dlog"
local speakers = DlgGetActorAgentNames("watchman")
if speakers then
    Print("Dialog: " .. talk .. " is loaded")
    Print("Dialog: " .. talk .. " is spoken by " .. table.concat(speakers, ", "))
else
    Print("Dialog: " .. talk .. " did not load")
end
