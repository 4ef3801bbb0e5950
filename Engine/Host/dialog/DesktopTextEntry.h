#pragma once

#include "Host/dialog/TextEntry.h"

#include <sys/types.h>

// The desktop's entry dialog ("zenity --entry"), started as a child process with an argument vector (no
// shell, so no text can change what runs) and read back through a pipe. Without a display, or without the
// program, Open fails with the reason.
class DesktopTextEntry final : public TextEntry {
public:
    // The program to start; tests and packagers may name another with the same arguments.
    explicit DesktopTextEntry(std::string program = "zenity") : mProgram(std::move(program)) {}
    ~DesktopTextEntry() override { Close(); }

    eBackend GetBackend() const override { return eBackend_Desktop; }
    bool Open(const std::string& defaultText, const std::string& prompt, std::string& error) override;
    eState Poll(std::string& text) override;
    void Close() override;

private:
    void Drain();

    std::string mProgram;
    std::string mOutput;
    pid_t mChild = -1;
    int mPipe = -1;
};
