-- Hashes: the round's CRC-32 sum of four texts, and the notice's tag under the project's "Cogwheel Hash Key" (a
-- demo key: a game names its partner's own).

if loaded then return end

Print("Hash: the round sums to " .. tostring(gic("1234", "5678", "9", "")))
Print("Hash: the notice's tag is " .. CogwheelHashString("the lanterns are lit at dusk"))
