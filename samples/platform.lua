-- Platform services: a small setting kept by the platform, the engine's reset code and dice, the store's
-- achievements (none without a store client), the installer's records and the mail interface, which holds
-- nothing on this platform.

if loaded then return end

PerfReset()
PlatformGlobalData_Set("Lantern Hill", "Lamp Count", 7)
Check("Platform: the lamp count kept as " .. PlatformGlobalData_Get("Lantern Hill", "Lamp Count"))
Check("Platform: reset code " .. GetResetCode())
Check("Platform: the die shows " .. RandomInt(1, 6))

local count = 0
for _ in pairs(PlatformGetAchievements({ "Lit the Lamp" })) do count = count + 1 end
if IsRunningSteam() then
    Check("Platform: " .. count .. " achievements from the store")
else
    Check("Platform: " .. count .. " achievements, no store client")
end

local path = InstallGetPath("Lantern Hill")
Check("Platform: install path " .. (path and ("\"" .. path .. "\"") or "not recorded"))
Check("Platform: the mail answer for a console app is " .. tostring(MailCreateEmail("console_app")))

if PerfElapsed() < 1 then
    Check("Platform: the checks took under a second")
else
    Check("Platform: the checks took a second or more")
end
