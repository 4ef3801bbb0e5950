#include "GameEngine/app/GameWindow.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngine.h"

#include <cassert>

GameWindow::GameWindow(std::unique_ptr<Window> window) : mpWindow(std::move(window)) {
    assert(!spInstance && "one game window at a time");
    spInstance = this;
    if (mpWindow) mpWindow->GetClientSize(mClientWidth, mClientHeight);
}

GameWindow::~GameWindow() {
    if (spInstance == this) spInstance = nullptr;
}

Window* GameWindow::GetHandle() const { return mpWindow && mpWindow->Exists() ? mpWindow.get() : nullptr; }

bool GameWindow::IsActive() const { return GetHandle() && mpWindow->IsActive(); }

bool GameWindow::IsVisible() const { return GetHandle() && mpWindow->IsVisible(); }

void GameWindow::Show(int32_t showCommand) {
    Window* window = GetHandle();
    if (!window) return;
    if (showCommand == 0)
        window->Hide();
    else
        window->Show();
}

void GameWindow::Destroy() {
    if (mpWindow) mpWindow->Destroy();
}

void GameWindow::ProcessEvent(const WindowEvent& event) {
    switch (event.mKind) {
    case WindowEvent::eClose:
        // The game ends with the window: the loop stops after this pass, and the window goes at once, as a
        // closed desktop window does.
        Application::SetQuit();
        Destroy();
        break;
    case WindowEvent::eActivate:
        Application::SetApplicationActive(event.mbActive);
        GameEngine::SetSuspended(!event.mbActive);
        break;
    case WindowEvent::eSize:
        if (mpWindow) mpWindow->GetClientSize(mClientWidth, mClientHeight);
        break;
    default:
        // Input goes to the current message mode; there is none yet.
        break;
    }
}
