#pragma once

// A message for the user where a desktop program would show a box: the host has no box, so the caption
// and the text go to standard error as one write, and the call returns at once (as the box's "OK").
void OsMessageBox(const char* caption, const char* text);
