#pragma once

#include <cstdint>
#include <memory>

class GameWindow;
struct WindowEvent;

// What the game window does with the events it does not handle itself: it passes them to its current
// message map, a mode object that forwards to one of two modes. The play mode turns keys, buttons, the
// wheel and pointer movement into queued input events (InputMapper::QueueEvent) and draws the software
// cursors; the system-message mode swallows key releases and keeps input off. The play mode is current
// from the window's construction on.
//
// Lifecycle of a mode: Enter when it becomes current, ProcessWindowMessage and Render while it is, Exit
// when another takes its place. Main thread only.
class CGameWinMessageMap {
public:
    virtual ~CGameWinMessageMap() = default;
    virtual void Enter() = 0;
    virtual void Exit() = 0;
    // Once per rendered frame, with the renderer's context.
    virtual void Render(void* renderContext) = 0;
    // True when the mode handled the event.
    virtual bool ProcessWindowMessage(GameWindow& window, const WindowEvent& event) = 0;
};

// Keys and the pointer become input events; input is accepted while it is current.
class GameWindow_PlayMode final : public CGameWinMessageMap {
public:
    static constexpr int32_t kMouseLeftButton = 768;
    static constexpr int32_t kMouseRightButton = 769;
    static constexpr int32_t kMouseMiddleButton = 770;
    static constexpr int32_t kMouseDoubleLeftButton = 772;
    static constexpr int32_t kMouseMove = 784;
    static constexpr int32_t kMouseWheelUp = 801;
    static constexpr int32_t kMouseWheelDown = 802;

    void Enter() override;
    void Exit() override;
    void Render(void* renderContext) override;
    bool ProcessWindowMessage(GameWindow& window, const WindowEvent& event) override;
};

// Key releases are swallowed; input is refused while it is current.
class GameWindow_SystemMessageMode final : public CGameWinMessageMap {
public:
    void Enter() override;
    void Exit() override;
    // Draws nothing: no cursor shows while a system message has the input.
    void Render(void*) override {}
    bool ProcessWindowMessage(GameWindow& window, const WindowEvent& event) override;
};

// The window's message map: slot 1 the play mode, slot 2 the system-message mode (slot 0 stays empty).
// Every operation goes to the mode of the current slot; an empty slot handles nothing.
class GameWindow_GameMode final : public CGameWinMessageMap {
public:
    enum eMode : int32_t { eMode_None = 0, eMode_Play = 1, eMode_SystemMessage = 2, eMode_Count = 3 };

    GameWindow_GameMode();
    ~GameWindow_GameMode() override;

    // Exit of the current mode, then Enter of the new one; nothing when the index is the current one. An
    // index outside the table is refused.
    void SetMode(int32_t index);
    int32_t GetMode() const { return mCurrent; }
    CGameWinMessageMap* GetCurrentMode() const;

    void Enter() override;
    void Exit() override;
    void Render(void* renderContext) override;
    bool ProcessWindowMessage(GameWindow& window, const WindowEvent& event) override;

private:
    int32_t mCurrent = eMode_Play;
    std::unique_ptr<CGameWinMessageMap> mModes[eMode_Count];
};
