#pragma once

// Message boxes of the host. With no desktop to show them on, a box is written to standard error as
// "<title>: <text>"; tests take the boxes instead through a sink.

enum eOsMessageBoxIcon : int {
    eOsMessageBox_Information = 0,
    eOsMessageBox_Warning = 1,
    eOsMessageBox_Error = 2,
};

// Returns once the user has seen the box (at once here).
void OsShowMessageBox(const char* title, const char* text, eOsMessageBoxIcon icon);

// Null puts standard error back. The sink gets every box instead.
using OsMessageBoxSink = void (*)(const char* title, const char* text, eOsMessageBoxIcon icon);
void OsSetMessageBoxSink(OsMessageBoxSink sink);
