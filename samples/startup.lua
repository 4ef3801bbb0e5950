-- The start: the title card shows while the game sets up, and effects are preloaded. The first start records
-- which effects the game needs, and when, into a package in the user's folder, until the hill closes; every
-- later start replays that package, so that its effects are made before they are first drawn.

Check("Title card shown: " .. tostring(RenderFullscreenTexture("title_card.d3dtx")))

-- Recorded into the user's folder by its place; found there again by its name.
local package = "effects.rxfxbpreloadpack"

-- A loaded game starts the scripts again in the same run: the recording or replay of this start goes on.
if not loaded then
    if ResourceExists(package) then
        RenderEffectPreloadPackage(package, 0)
        Check("Effects: replaying the preload package of an earlier start")
    else
        RenderSetEffectPreloadRecordingEnabled(true)
        Check("Effects: recording a preload package: " .. tostring(RenderBeginEffectPreloadRecording("<User>/" .. package)))
    end
end

local onCellar = SampleOnCellar
function SampleOnCellar()
    onCellar()
    RenderEndEffectPreloadRecording()
end
