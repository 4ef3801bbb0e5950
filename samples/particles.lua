-- The lantern's particles once the hill is open: fireflies drift about it from the start, kept near by a lure
-- and a box that takes those that stray; at frame 20 the flame lights and the sparks give their one burst,
-- and a frame later the script takes the sparks' spawn counter.

local function SampleParticles()
    ThreadStart(function()
        while EngineGetFrameNumber() < 20 do Yield() end
        AgentSetProperty("Lantern Flame", "Emitter - Enabled", true)
        AgentSetProperty("Sparks", "Emitter - Enabled", true)
        local litAt = EngineGetFrameNumber()
        while EngineGetFrameNumber() < litAt + 1 do Yield() end
        Check("Sparks spawned: " .. ParticleEmitterGetAndResetSpawnCounter("Sparks"))
        while EngineGetFrameNumber() < litAt + 10 do Yield() end
        Check("Particles: the flame has " .. ParticleEmitterGetCount("Lantern Flame") .. " live, the fireflies " ..
              ParticleEmitterGetCount("Fireflies"))
    end)
end

local onHill = SampleOnHill
function SampleOnHill()
    onHill()
    SampleParticles()
end
