#pragma once

// The game-logic properties ("runtime_game_logic.prop").
//
// Not built yet: the handle is never bound.
class GameLogic {
public:
    static void Load() {}
    static void ClearHandle() {}
};
