-- The sample game's project script: the engine runs it once at start-up, before the boot script.

Print("Project: Lantern Hill")
