-- Credentials: the player's service credentials are kept privately in the user's folder ("oxcd.prop", readable
-- by the player alone). The sample loads them (taking the launcher's account when its settings name one) and
-- adds its own credential "sample".

if loaded then return end

NetworkAPILoadCredentials()
NetworkAPIAddCredential("sample", { player = "lamplighter" })
local stored = NetworkAPIGetCredential("sample")
if stored and stored.player == "lamplighter" then Print("Credentials: stored for sample") end
