#pragma once

class RenderFrameGraph;
class RenderTargetTable;

// The save indicator over the frame being built: while it is visible, one back-buffer pass of its own with
// the indicator's quad, after everything else the frame draws. clearFirst clears the back buffer first (a
// frame without any other back-buffer pass). Answers whether a quad was drawn. Game thread.
bool AddSaveIndicatorPass(RenderFrameGraph& graph, RenderTargetTable& targets, bool clearFirst);

// Lets the save indicator draw its quads as screen-space textured rectangles. The first indicator pass does
// so; other callers of SaveIndicator::Draw (the full-screen texture frame) call it first.
void InstallSaveIndicatorDraw();
