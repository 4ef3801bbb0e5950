-- Credentials: the player's service credentials are kept privately in the user's folder ("oxcd.prop", readable
-- by the player alone). The sample loads them (taking the launcher's account when its settings name one) and
-- adds its own credential "sample".
-- Cloud: when the preferences name a service, the restored game uploads the credentials and keeps its saved
-- game "slot1.bundle" in step with the cloud location "saves"; without one the saves stay on this machine.

local configured = PropertyExists(GetPreferences(), "Oakhollow API URL")

if not loaded then
    NetworkAPILoadCredentials()
    NetworkAPIAddCredential("sample", { player = "lamplighter" })
    local stored = NetworkAPIGetCredential("sample")
    if stored and stored.player == "lamplighter" then Check("Credentials: stored for sample") end
    if not configured then Check("Cloud: no service configured; saves stay local") end
    return
end
if not configured then return end

function SampleCloudSynced(ok, why)
    Check("Cloud: saves synchronised: " .. tostring(ok) .. (why ~= "" and (" (" .. why .. ")") or ""))
end

NetworkAPIUploadCredentials()
if not NetworkAPICloudSyncUserData("saves", { "slot1.bundle" }, "SampleCloudSynced") then
    Check("Cloud: the saves could not be synchronised now")
end
