// The converters, by the repack element's type keyword:
//   raw           the input as it is, copied in pieces when the target takes them
//   emptyfile     an empty file, without an input
//   vrkcopy       a file of an archive into the archive target as it is stored, not decoded
//   deletemarker  a delete marker in the archive target, without an input
//   ogg           an Ogg Vorbis input decoded into a WAV file
//   patch         a patch block (the second input) applied to its source (the first)
//   copypatch     a patch block that carries its whole target, applied without a source
// Reading is retried after failures (RepackInputsRetry.h) by all but vrkcopy.
#pragma once

#include "repack/Converter.h"

class PassthroughConverter final : public Converter {
 public:
  Result Repack(const RepackJob& job) override;
};

class EmptyFileConverter final : public Converter {
 public:
  Result Repack(const RepackJob& job) override;
  bool CanTakeInputs(u32 count) const override { return count == 0; }
};

class VRKCopyConverter final : public Converter {
 public:
  Result Repack(const RepackJob& job) override;
  float GetTimeFactor() const override { return 0.2f; }
};

class DeleteMarkerConverter final : public Converter {
 public:
  Result Repack(const RepackJob& job) override;
  bool CanTakeInputs(u32 count) const override { return count == 0; }
};

class OggConverter final : public Converter {
 public:
  Result Repack(const RepackJob& job) override;
  float GetSizeFactor() const override { return 12.0f; }
  float GetTimeFactor() const override { return 18.0f; }
};

class PatchConverter final : public Converter {
 public:
  Result Repack(const RepackJob& job) override;
  float GetTimeFactor() const override { return 1.5f; }
  bool CanTakeInputs(u32 count) const override { return count == 2; }
};

class CopyPatchConverter final : public Converter {
 public:
  Result Repack(const RepackJob& job) override;
};
