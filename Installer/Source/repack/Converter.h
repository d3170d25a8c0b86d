// A converter turns the inputs of one repack into its output and hands the output to the
// repack target. The seven kinds are chosen by the repack element's type (Converters.h).
// Converters keep no state of their own; the data travel in the shared repack buffers.
#pragma once

#include <memory>

#include "base/Result.h"
#include "phases/InstallerState.h"
#include "repack/RepackInputs.h"
#include "repack/RepackTarget.h"
#include "System/Memory/Buffers.h"
#include "System/Types.h"

// What one repack asks of its converter.
struct RepackJob {
  RepackTarget& target;
  const char* input0;
  const ArchiveStack& stack0;  // of input0's channel
  const char* input1;
  const ArchiveStack& stack1;  // of input1's channel
  const char* to;              // the output's name in the target
  const char* options;         // the option text for the target
  u32 size;                    // expected size of the output; kNoSize when none was given
  bool approximate;            // any size of output is fine
};

class Converter {
 public:
  // The size of a repack that gave none.
  static constexpr u32 kNoSize = 0xFFFFFFFF;

  Converter() = default;
  virtual ~Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The worst result of the conversion; an output that cannot stand is never left in the
  // target.
  virtual Result Repack(const RepackJob& job) = 0;
  // The output's bytes on disk and the work, per byte of the expected size.
  virtual float GetSizeFactor() const { return 1.0f; }
  virtual float GetTimeFactor() const { return 1.0f; }
  // Whether the converter works with that many named inputs.
  virtual bool CanTakeInputs(u32 count) const { return count == 1; }

 protected:
  // Opens name on its channel and reads it whole into buffer.
  static Result Load(const char* name, const ArchiveStack& stack, RepackInput& input, InlineBuffer& buffer);
  // Writes buffer as the whole output: opened, written and closed, or discarded when the
  // write failed.
  static Result WriteToTarget(RepackTarget& target, const InlineBuffer& buffer, const char* to, const char* source,
                              const char* options);
};

// The converter of a repack type keyword; null for a word that names none.
std::unique_ptr<Converter> MakeConverter(const char* type);
