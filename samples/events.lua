-- Event logs: the lantern's own log keeps what is recorded under the tag "Lantern Lit"; the crow recorded
-- beside it carries another key and stays out. Every run also logs its engine events into its session log,
-- a file of the user's folder named after the run's start time.

if loaded then return end

EventLogCreate("lantern", { "Lantern Lit" })
CreateEventLogEvent("Lantern Lit", 1)
CreateEventLogEvent("Lantern Lit", 2)
CreateEventLogEvent("Crow", "caw")
local found = QueryEventLog("lantern", { { tag = "Lantern Lit" } })
Print("Events: the lantern log holds " .. #found .. " events")
local session = EventLogGetActiveSessionLogName()
if session then Print("Events: this run logs into " .. session) end
