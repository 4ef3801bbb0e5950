-- The sample game's boot script: the engine runs it once its scripts start, from the enciphered compiled
-- chunk that the build makes of this file.

Print("Boot: the sample game's scripts are running")
Print("Boot: " .. _VERSION .. ", restored from a saved game: " .. tostring(loaded))

local greeting = { "engine", "scripts", "console" }
Print("Boot: " .. table.concat(greeting, ", ") .. " are up")
