// The engine thread's only way to touch the progress window: each request runs on the
// main thread through the shell's bridge. Requests that do not wait run in the order they
// were posted; their arguments are copied, so the caller's may go at once.
#pragma once

#include <string>

// Waits until the window is up. page is the page to show, "" for the plain window.
void ShowProgressSheet(const char* page);
// value is a bar position from 0 to 1; the bar never goes back.
void PostProgressValue(float value);
void SetStatusText(const std::string& text);
void DisableStopButton();
// Turns the stop button into an OK button and waits until it is pressed. Engine thread
// only: the press is delivered by the main thread, which must not be the one waiting.
void WaitForOK();
// Waits until the window is gone.
void HideProgressSheet();
