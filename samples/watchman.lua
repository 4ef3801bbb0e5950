-- The watchman's rules decide from the story state in the game-logic set: each round he lights a lantern
-- while there is oil, and rings the bell at the first dusk only.

local logic = GameLogicGet()
PropertyCreate(logic, "Dusk", "bool", true)
PropertyCreate(logic, "Oil", "int", 2)
PropertyCreate(logic, "Lanterns Lit", "int", 0)
PropertyCreate(logic, "Bell", "int", 0)
PropertyCreate(logic, "Watchman", "String", "walks")

for round = 1, 3 do
    RulesExecute("watchman")
end
Print(string.format("Rules: after 3 rounds the watchman lit %d lanterns, rang the bell %d time(s) and %s",
    PropertyGet(logic, "Lanterns Lit"), PropertyGet(logic, "Bell"), PropertyGet(logic, "Watchman")))
