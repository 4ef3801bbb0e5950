-- What the game asks of the engine's shell: the platform, its settings store, its files and Lua texts. The
-- boot script runs it.

Check("Shell: on the PC: " .. tostring(IsEnginePC()) .. ", started with engine commands: " ..
      tostring(IsRunningFromCommandLine()))

-- The settings keep a count of the game's launches between runs.
local launches = RegistryGetValue("Lantern Hill", "Launches") + 1
RegistrySetValue("Lantern Hill", "Launches", launches)
Check("Shell: the settings remember this launch: " .. tostring(RegistryGetValue("Lantern Hill", "Launches") == launches))

Check("Shell: the tour is here: " .. tostring(FileExists("Scripts/tour.lua")) .. ", its notes would be " ..
      FileSetExtension("tour.lua", "txt"))
Check("Shell: " .. table.concat({ DoString("return 6 * 7, 'is the answer'") }, " "))
