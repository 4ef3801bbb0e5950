-- Where the sample game's data is: the engine runs this at start-up because its name begins with "_res".
-- This folder becomes the location "<Project>/", searched from the root through the set "Project".
local project = CreateResourceLocationConfiguration("Project")
project.logicalDestination = "<>"
project.enableMode = "constant"
RegisterResourceLocationConfiguration(project)
