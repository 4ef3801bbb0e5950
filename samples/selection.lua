-- Pointing at agents on the hill (run by the boot script): a cart stands between the hill's camera and a
-- crate, so the player pointing at the crate's place on the screen points at the cart, and the crate's box is
-- hidden behind it. The crate also closes the room's floor around it while it stands there.

local function Name(agent) return agent and AgentGetName(agent) or "sky" end

function SampleSelection()
    local crate = AgentCreate("Crate", "module_selectable.prop", Vector(1.5, 0.4, 1.5))
    -- On the line from the camera (0, 1.5, -14) to the crate, six tenths of the way.
    local cart = AgentCreate("Cart", "module_selectable.prop", Vector(0.9, 0.84, -4.7))
    local spot = AgentGetLogicalScreenPos(crate)
    Check("Selection: at the Crate's place on the screen the player points at the " ..
          Name(AgentAtLogicalScreenPos(spot)))
    Check("Selection: the Crate is hidden behind the Cart: " .. tostring(AgentSelectionIsOccluded(crate)) ..
          ", the Cart is hidden: " .. tostring(AgentSelectionIsOccluded(cart)))
    AgentHide(cart, true)
    Check("Selection: with the Cart hidden, the player points at the " .. Name(AgentAtLogicalScreenPos(spot)))

    local floor = "floor.wbox"
    -- Every triangle that meets the crate's box closes, those sharing its edges too.
    WalkBoxesDisableAreaAroundAgent(floor, crate)
    Check("Floor: the Crate closes the floor under it: standing there: " ..
          tostring(WalkBoxesValidatePosition(floor, Vector(1.5, 0, 1.5))) .. ", beside it: " ..
          tostring(WalkBoxesValidatePosition(floor, Vector(3.5, 0, 1.5))))
    WalkBoxesEnableAreaAroundAgent(floor, crate)
    Check("Floor: the Crate's floor opened again, standing there: " ..
          tostring(WalkBoxesValidatePosition(floor, Vector(1.5, 0, 1.5))))
    -- Destroyed at the end of the frame: the hill's open notice still counts them.
    AgentDestroy(cart)
    AgentDestroy(crate)
end
