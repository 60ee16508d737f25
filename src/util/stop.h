// The program asked to end (SIGTERM, SIGINT), and the rule every driver call
// of the window's pictures obeys once it has been: none more is made. The
// run ends within moments wherever its start-up or its first frames stand:
// a call under way (a shader's compile, the driver's queue running a frame)
// is waited for, the frame's rest is not drawn, compiled or submitted.
#pragma once

// Notes the stop; safe in a signal handler. It is never taken back.
void velk_stop_ask();
// Whether a stop was asked: asked before each driver call of a renderer and
// of the window's presentation, which is not made once it has been.
int velk_stop_asked();
// Before a driver call that can take long (a shader's compile or a program's
// link, a pipeline, a submission of recorded work): 1 to make it, 0 once a
// stop was asked.
// $VELK_SLOW_DRIVER (milliseconds) makes each such call take that much
// longer, as a loaded machine's driver does: tests hold the start-up there.
int velk_stop_before_long_call();
