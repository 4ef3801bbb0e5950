#include "GameEngine/app/Application.h"

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "Host/os/OsTime.h"

#include <algorithm>

namespace {

// One called earlier in the same walk may have removed (and deleted) it.
template <class T>
bool IsRegistered(const std::vector<T*>& list, T* entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

} // namespace

bool Application::Initialize() {
    sbQuit = false;
    if (sbApplicationInitialized) return true;
    if (OxPlatform* platform = OxPlatform::Get(); platform && !platform->VerifyParentalAccess()) return false;
    sbApplicationExited = false;
    sbApplicationInitialized = true;
    return true;
}

void Application::Run() {
    sbQuit = false;
    do {
        if (!GameEngine::IsSuspended()) {
            if (!GameEngine::Loop() || GameEngine::IsRestartRequested()) sbQuit = true;
        } else {
            // Keeps the render thread presenting while no frame is built.
            RenderFrameManager::SubmitFrame();
        }
        if (OxPlatform* platform = OxPlatform::Get()) platform->OnFrame();
        if (AsyncStreamManager* streams = GetAsyncStreamManager()) streams->Update(0);
        UpdateCursorVisibility();

        GameWindow* gameWindow = GameWindow::Get();
        Window* window = gameWindow ? gameWindow->GetHandle() : nullptr;
        const bool windowActive = gameWindow && gameWindow->IsActive();
        // Nothing to do until the desktop gives the game back: block instead of spinning. Without a window
        // nothing could wake the wait, and a posted quit is taken by the pump below.
        if (!windowActive && !sbApplicationActive && window && !sbQuitPosted)
            window->WaitEvent();
        else
            OsSleepMs(0);

        PumpMessages();
        CallIdleHandlers();
    } while (!sbQuit);
}

void Application::PumpMessages() {
    for (;;) {
        GameWindow* gameWindow = GameWindow::Get();
        Window* window = gameWindow ? gameWindow->GetHandle() : nullptr;
        WindowEvent event;
        if (window && window->PollEvent(event)) {
            // A held key repeats its key-down; the game sees the first one only.
            if (event.mKind == WindowEvent::eKeyDown && event.mbRepeat) continue;
            bool consumed = false;
            // Newest first; a copy, since a filter may register or remove filters.
            const std::vector<MessageFilter*> filters(sFilters);
            for (auto it = filters.rbegin(); it != filters.rend() && !consumed; ++it)
                if (IsRegistered(sFilters, *it)) consumed = (*it)->PreTranslateMessage(event);
            if (!consumed) gameWindow->ProcessEvent(event);
            continue;
        }
        // A quit request comes after every event queued before it.
        if (sbQuitPosted) {
            sbQuitPosted = false;
            sbQuit = true;
        }
        return;
    }
}

void Application::PostQuitMessage() { sbQuitPosted = true; }

void Application::SetCursorShown(bool show) {
    sbCursorShown = show;
    GameWindow* gameWindow = GameWindow::Get();
    if (Window* window = gameWindow ? gameWindow->GetHandle() : nullptr) window->SetSystemCursorVisible(show);
}

void Application::UpdateCursorVisibility() {
    bool wanted = true;
    GameWindow* gameWindow = GameWindow::Get();
    Vector2 position;
    if (gameWindow && gameWindow->IsActive() && CursorGetPos(0, position) && position.x >= 0.0f &&
        position.x <= 1.0f && position.y >= 0.0f && position.y <= 1.0f)
        wanted = gameWindow->GetShowSystemCursor();
    if (wanted != sbCursorShown) SetCursorShown(wanted);
}

void Application::CallIdleHandlers() {
    const std::vector<IdleHandler*> handlers(sIdleHandlers);
    for (IdleHandler* handler : handlers)
        if (IsRegistered(sIdleHandlers, handler)) handler->OnIdle();
}

void Application::Exit() {
    if (sbApplicationExited) return;
    sbApplicationInitialized = false;
    sbApplicationExited = true;
}

void Application::AddMessageFilter(MessageFilter* filter) {
    if (filter && std::find(sFilters.begin(), sFilters.end(), filter) == sFilters.end()) sFilters.push_back(filter);
}

void Application::RemoveMessageFilter(MessageFilter* filter) {
    sFilters.erase(std::remove(sFilters.begin(), sFilters.end(), filter), sFilters.end());
}

void Application::AddIdleHandler(IdleHandler* handler) {
    if (handler && std::find(sIdleHandlers.begin(), sIdleHandlers.end(), handler) == sIdleHandlers.end())
        sIdleHandlers.push_back(handler);
}

void Application::RemoveIdleHandler(IdleHandler* handler) {
    sIdleHandlers.erase(std::remove(sIdleHandlers.begin(), sIdleHandlers.end(), handler), sIdleHandlers.end());
}
