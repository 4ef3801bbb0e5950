-- Chores: the lantern walk read from its file (its agents, length and the bearer's staged places), then played
-- from a thread that waits for its end: it walks the bearer by its blocking track, perches a new Raven on the
-- Signpost while it plays and nests the bearer's bow.
function SampleChores()
    local walk = "lantern_walk.chore"
    -- The agent list counts from 0.
    local agents = ChoreGetAgents(walk) or {}
    local count = 0
    while agents[count] do count = count + 1 end
    -- Nine numbers a key: time, tangent, position and rotation.
    local keys = ChoreGetBlockingKeysTable(walk, "Lantern Bearer") or {}
    Check(string.format("Chore: %s, %d agents, length %.2f, %d blocking keys", walk, count, ChoreGetLength(walk),
                        math.floor(#keys / 9)))
    ThreadStart(function()
        Yield()
        if not AgentExists("Lantern Bearer") then return end
        AgentCreate("Raven", "agent_prop.prop", AgentGetWorldPos("Signpost"))
        ThreadStart(function()
            -- Five times its pace, the walk ends before the bearer goes down to the cellar; its bow starts a
            -- second into it, after the skeleton's poses are printed.
            Yield()
            local controller = ControllerFind(walk)
            if not controller then return end
            ControllerSetTimeScale(controller, 5)
            Yield()
            if AgentExists("Raven") and AgentIsAncestor("Raven", "Signpost") then
                Tell("Chore: the Raven perches on the Signpost")
            end
        end)
        ChorePlayAndWait(walk, 100)
        if not AgentExists("Lantern Bearer") then return end
        Check("Chore: bowed")
        -- The walk does not leave the Raven attached: it lets go of him once its controller is let go.
        for _ = 1, 3 do
            if not AgentExists("Raven") then return end
            if not AgentIsAncestor("Raven", "Signpost") then
                Tell("Chore: the Raven flew off")
                return
            end
            Yield()
        end
    end)
end
