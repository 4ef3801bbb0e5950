#include "Host/window/Window.h"

#include "Host/window/HeadlessWindow.h"

bool Window::IsBackendAvailable(eBackend backend) { return backend == eBackend_Headless; }

std::unique_ptr<Window> Window::Create(eBackend backend, const Settings& settings) {
    switch (backend) {
    case eBackend_Headless:
        return std::make_unique<HeadlessWindow>(settings);
    }
    return nullptr;
}
