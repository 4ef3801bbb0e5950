/*
 * Runs the entry dialog as a child process and takes its answer back through a pipe. Open starts
 * the child with its standard output on the pipe, Poll collects that output and reaps the child
 * once it has ended, and Close terminates a child that is still running. mChild and mPipe are set
 * together and cleared together, with -1 meaning that no question is open.
 */
#include "Host/dialog/DesktopTextEntry.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool DesktopTextEntry::Open(const std::string& defaultText, const std::string& prompt, std::string& error) {
    Close();
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        error = "there is no display to show it on";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // Each text is one whole argument after its option's "=", so none can be read as another option.
    std::string text = "--text=" + (prompt.empty() ? std::string("Please enter text!") : prompt);
    std::string entry = "--entry-text=" + defaultText;
    char* argv[] = {mProgram.data(), const_cast<char*>("--entry"), text.data(), entry.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, mProgram.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child keeps its own copy as standard output; dropping this one lets the pipe reach its
    // end when the child exits.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        error = "cannot start " + mProgram + ": " + std::strerror(spawned);
        return false;
    }
    // Drain runs inside a poll, so an empty pipe has to return at once instead of blocking the
    // caller.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    mChild = child;
    mPipe = fds[0];
    mOutput.clear();
    return true;
}

void DesktopTextEntry::Drain() {
    if (mPipe < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(mPipe, buffer, sizeof buffer);
        if (n > 0) {
            // One line is asked for; anything far beyond it is not kept.
            if (mOutput.size() < (1u << 20)) mOutput.append(buffer, size_t(n));
            // Bytes past the 1 MiB limit are still read, so a talkative child cannot stall on a
            // full pipe and never exit.
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
}

TextEntry::eState DesktopTextEntry::Poll(std::string& text) {
    if (mChild < 0) return eState_Cancelled;
    Drain();
    int status = 0;
    const pid_t done = waitpid(mChild, &status, WNOHANG);
    if (done == 0) return eState_Open;
    // The child may have written its answer between the first drain and its exit; without this
    // second pass that text would be lost.
    Drain();
    mChild = -1;
    close(mPipe);
    mPipe = -1;
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return eState_Cancelled;
    while (!mOutput.empty() && (mOutput.back() == '\n' || mOutput.back() == '\r')) mOutput.pop_back();
    text = std::move(mOutput);
    mOutput.clear();
    return eState_Confirmed;
}

void DesktopTextEntry::Close() {
    if (mChild > 0) {
        kill(mChild, SIGTERM);
        int status = 0;
        // Waiting here reaps the child, so no zombie is left; a wait interrupted by a signal is
        // tried again.
        while (waitpid(mChild, &status, 0) < 0 && errno == EINTR) {
        }
    }
    mChild = -1;
    if (mPipe >= 0) close(mPipe);
    mPipe = -1;
    mOutput.clear();
}
