-- Chores: the lantern walk read from its file (its agents, length and the bearer's staged places), and the
-- bearer's bow played on him from a thread that waits for it to end.
function SampleChores()
    local walk = "lantern_walk.chore"
    -- The agent list counts from 0.
    local agents = ChoreGetAgents(walk) or {}
    local count = 0
    while agents[count] do count = count + 1 end
    -- Nine numbers a key: time, tangent, position and rotation.
    local keys = ChoreGetBlockingKeysTable(walk, "Lantern Bearer") or {}
    Print(string.format("Chore: %s, %d agents, length %.2f, %d blocking keys", walk, count, ChoreGetLength(walk),
                        math.floor(#keys / 9)))
    ThreadStart(function()
        -- After the skeleton's poses are printed, so that the bow is not in them.
        for _ = 1, 12 do Yield() end
        if not AgentExists("Lantern Bearer") then return end
        ChorePlayAndWait("bow.chore", 100, "default", "Lantern Bearer")
        Print("Chore: bowed")
    end)
end
