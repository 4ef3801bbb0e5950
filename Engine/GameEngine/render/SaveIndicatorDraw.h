#pragma once

class RenderFrameGraph;
class RenderTargetTable;

// The save indicator over the frame being built: while it is visible, one back-buffer pass of its own with
// the indicator's quad, after everything else the frame draws. clearFirst clears the back buffer first (a
// frame without any other back-buffer pass). Answers whether a quad was drawn. Game thread.
bool AddSaveIndicatorPass(RenderFrameGraph& graph, RenderTargetTable& targets, bool clearFirst);
