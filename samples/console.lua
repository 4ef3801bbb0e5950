-- The console a player reads: Tell prints what happens in the story; Check prints what the sample checks of
-- the engine, a routine line that the program shows only with --verbose (the program tests ask for it). The
-- first start is replaced by its saved game at the next frame (saveload.lua): the restored game tells the
-- story, and the first tells it only to --verbose runs. The boot script runs this first.

SampleRestoring = not loaded

function Check(...) PrintVerbose(...) end

function Tell(...)
    if SampleRestoring then PrintVerbose(...) else Print(...) end
end
