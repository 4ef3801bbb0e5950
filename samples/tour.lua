-- A short tour that the engine runs in place of the boot script when its command line asks for it:
--   GameEngineApp build/release/sample -- LoadScript tour.lua

Print("Tour: started by the command line instead of the boot script")
