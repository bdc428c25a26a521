#pragma once

namespace quorvel {

// Workers free what the main thread made (a finished sync's lists, released on the
// pool). With the C library's fast bins those frees pile up in the main thread's heap,
// and its next larger allocation sorts them all in one go: a main-loop turn of tens of
// milliseconds at a busy firm's size. Called once at start, before any thread.
void keepWorkerFreesOffTheMainLoop();

}  // namespace quorvel
