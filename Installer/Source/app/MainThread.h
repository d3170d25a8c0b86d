// Which thread is the main one: the thread that drains MainThreadQueue, runs every window
// and the steps before and after the install. It is the thread that initialised the
// program; the application may name it again at start-up.
#pragma once

// Makes the calling thread the main thread.
void RegisterMainThread();
bool IsMainThread();
