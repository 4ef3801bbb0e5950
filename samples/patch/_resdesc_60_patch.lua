-- A patch of the sample game: its folder is searched ahead of the game's own (priority 20 against 0), so a
-- resource it holds replaces the game's resource of the same name.
local patch = CreateResourceLocationConfiguration("Patch")
patch.logicalDestination = "<>"
patch.priority = 20
patch.enableMode = "constant"
RegisterResourceLocationConfiguration(patch)
