#pragma once

#include "Host/window/WindowEvent.h"

#include <cstdint>
#include <vector>

// Offered every event before the window gets it; the newest filter is asked first, and the first that
// answers true consumes the event.
class MessageFilter {
public:
    virtual ~MessageFilter() = default;
    virtual bool PreTranslateMessage(const WindowEvent& event) = 0;
};

// Called after every pass of the application loop, first registered first.
class IdleHandler {
public:
    virtual ~IdleHandler() = default;
    virtual void OnIdle() = 0;
};

// The application: its services, and the loop that runs between engine start-up and shutdown. Each pass
// runs one engine frame (unless the game is suspended), lets the platform and the stream manager do their
// part, keeps the system cursor in step with the game window, waits for an event only when neither the
// window nor the application is active (else yields), pumps the game window's events and calls the idle
// handlers. The loop ends at the end of the pass in which the quit flag was set: by a quit request, by a
// frame that found the game window gone, or by an engine restart request.
//
// Lifecycle: Initialize (engine Run) -> Run -> Exit (engine shutdown, once). One application per process,
// so the state is process-wide.
//
// Main thread only.
class Application {
public:
    // False when the platform refuses the application (parental access).
    static bool Initialize();
    static void Run();
    // Takes every queued event of the game window: key auto-repeats are dropped unseen, the message
    // filters are asked, the rest goes to the window; a quit request sets the quit flag and ends the pump.
    static void PumpMessages();
    static void SetCursorShown(bool show);
    static void Exit();

    // A quit request, taken by the pump once the queue is empty.
    static void PostQuitMessage();
    static void SetQuit() { sbQuit = true; }
    static void ClearQuit() { sbQuit = false; }
    static bool IsQuit() { return sbQuit; }
    static void SetApplicationActive(bool active) { sbApplicationActive = active; }
    static bool IsApplicationActive() { return sbApplicationActive; }
    static bool IsInitialized() { return sbApplicationInitialized; }
    static bool IsCursorShown() { return sbCursorShown; }

    // Registration does not take ownership; a filter or handler removes itself before it dies.
    static void AddMessageFilter(MessageFilter* filter);
    static void RemoveMessageFilter(MessageFilter* filter);
    static void AddIdleHandler(IdleHandler* handler);
    static void RemoveIdleHandler(IdleHandler* handler);

private:
    static void UpdateCursorVisibility();
    static void CallIdleHandlers();

    static inline bool sbQuit = false;
    static inline bool sbQuitPosted = false;
    static inline bool sbApplicationInitialized = false;
    static inline bool sbApplicationExited = false;
    static inline bool sbApplicationActive = false;
    static inline bool sbCursorShown = true;
    static inline std::vector<MessageFilter*> sFilters;
    static inline std::vector<IdleHandler*> sIdleHandlers;
};
