// The engine's one op list with the flags of the install it runs. The install road
// (starting, loading, confirming, the engine thread and the finishing step) works on
// gInstallerEngine through these fields and the phases of OpList.
//
// The main thread asks for a cancel and reads whether the engine thread still runs; the
// engine thread reads the cancel request after every operation and inside long ones and
// says when it starts and ends. Those two flags are atomic; the rest is used by one
// thread at a time, handed over when the engine thread starts and when it posts the
// finishing step.
#pragma once

#include <atomic>
#include <string>

#include "phases/OpList.h"
#include "System/GlobalUse/GlobalUse.h"

class InstallerEngine : public OpList {
 public:
  InstallerEngine();
  // Destroys the operations still held.
  ~InstallerEngine() override;

  // The progress window's stop button and a cancelled disc request: the stop button is
  // disabled first, so that the request is not made twice, and the next operation result
  // of the running phase becomes the cancel.
  void Cancel();
  bool IsCanceled() const override { return cancelRequested.load(); }
  // The shell refuses to quit while this holds.
  bool IsInstalling() const { return installing.load(); }

  // Set by Cancel; cleared by the road when an install starts. The road also sets it
  // itself to undo a non-destructive install, without touching the stop button.
  std::atomic<bool> cancelRequested{false};
  // Set by the engine thread while it runs.
  std::atomic<bool> installing{false};
  // The page shown in the progress window: a file path, or "" for the plain window.
  std::string progressPage;
  // The outcome of the last install.
  bool installComplete = false;

 private:
  // Keeps the memory module up until the operations are gone at exit.
  GlobalUse use_;
};

extern InstallerEngine gInstallerEngine;
