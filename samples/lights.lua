-- Lights on the hill: the lamp's kind and groups read from its keys, and the lights that the lantern and the
-- signpost each pick for themselves from their groups (nothing is drawn yet, so the pick is asked for).
function SampleHillLights()
    local lamp = "Hill Lamp"
    -- A set of names holds symbols, which keep no text: each is told by the hill's group names it matches.
    local groups = {}
    for group in AgentGetProperty(lamp, "Light Groups"):iterator() do
        for _, name in ipairs({"default", "Lantern"}) do
            if SymbolCompare(group, name) then groups[#groups + 1] = name end
        end
    end
    table.sort(groups)
    local kind = string.gsub(tostring(AgentGetProperty(lamp, "Light Type")), '"', "")
    Check("light " .. lamp .. ": " .. kind .. " in " .. table.concat(groups, ", "))
    for _, agent in ipairs({"Lantern", "Signpost"}) do
        Check("light: the " .. agent .. " is lit by " .. table.concat(AgentGetSelectedLights(agent), ", "))
    end
end
