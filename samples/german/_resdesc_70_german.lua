-- The German resources of the sample game: the resource set "german" is made but not enabled, so choosing
-- German as the game language finds a set of that name; its folder holds what replaces English resources.
local german = CreateResourceLocationConfiguration("german")
german.logicalDestination = "<>"
german.priority = 30
german.enableMode = "localization"
RegisterResourceLocationConfiguration(german)
