-- Sounds in their places: the lantern crackles at its bearer's side (its Sound3d module plays the sound looping,
-- heard from 1 to 12 units away), the hill hears through its camera (the hill's listener module names it), and
-- the cellar's walls echo like a cave (its scene agent's reverb preset).
ThreadStart(function()
    while not SceneIsActiveByName("hill.scene") do Yield() end
    local sound = AgentGetProperty("Lantern", "Sound3d: Filename")
    Check(string.format("Sound: the lantern crackles (%s, %s, heard from %g to %g units)",
                        sound and ResourceGetName(sound) or "nothing",
                        AgentGetProperty("Lantern", "Sound3d: Loop") and "looping" or "once",
                        AgentGetProperty("Lantern", "Sound3d: Min distance"),
                        AgentGetProperty("Lantern", "Sound3d: Max distance")))
    while not SceneIsActiveByName("cellar.scene") do Yield() end
    Check("Reverb: the cellar sounds like " .. (SoundGetSceneReverbName("cellar.scene") or "nothing"))
end)
