// <repack from="..." to="..." type="..." size="..." options="..."/>: one output of the
// enclosing repack_into element's target, made by a converter (Converters.h) from one or
// two inputs. Each input is read on a channel: input0 on channel 0 and input1 on channel
// 1 unless the attribute names the other ("input0_channel1", "input1_channel0"). Without
// a type the input is copied as it is, and without a "to" the output takes input0's name.
// "size" is the expected size of the output; a trailing "?" accepts any size.
//
// Every slot but Validate works on the installer state's current repack target. An output
// whose repack fails inside a nonfatal scope is given up, so that what was on disk before
// stays after the commit.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"
#include "repack/Converter.h"
#include "System/Types.h"

class RepackOp final : public Op {
 public:
  // The script reader's factory: the operation is handed out in out also when an attribute
  // is refused; the worst result of the attributes.
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // Fills in the output's name and the converter when the script left them out, and checks
  // the inputs against the converter.
  Result Validate() override;
  Result CalculateSizeAndDuration() override;
  Result ConflictCheck() override;
  Result Preflight() override;
  Result Execute() override;
  Result Postflight() override;

  // The attributes.
  // The converter's keyword, taken as it is written: never expanded.
  Result SetConverterTo(const char* type);
  Result SetInput0OnChannel0(const char* name) { return SetInput(input0_, input0Channel_, 0, name); }
  Result SetInput0OnChannel1(const char* name) { return SetInput(input0_, input0Channel_, 1, name); }
  Result SetInput1OnChannel0(const char* name) { return SetInput(input1_, input1Channel_, 0, name); }
  Result SetInput1OnChannel1(const char* name) { return SetInput(input1_, input1Channel_, 1, name); }
  Result SetTo(const char* name);
  // Read from the start as a decimal number; 4 GiB and more is refused.
  Result SetSize(const char* size);
  Result SetOptions(const char* options);

  // What the attributes made, for tests.
  const std::string& GetInput0() const { return input0_; }
  const std::string& GetInput1() const { return input1_; }
  u32 GetInput0Channel() const { return input0Channel_; }
  u32 GetInput1Channel() const { return input1Channel_; }
  const std::string& GetTo() const { return to_; }
  const std::string& GetOptions() const { return options_; }
  u32 GetSize() const { return size_; }
  bool IsApproximate() const { return approximate_; }
  const Converter* GetConverter() const { return converter_.get(); }

 private:
  static Result SetInput(std::string& input, u32& channel, u32 onChannel, const char* name);

  u32 input0Channel_ = 0;
  u32 input1Channel_ = 1;
  std::string input0_;
  std::string input1_;
  std::string to_;
  std::string options_;
  std::unique_ptr<Converter> converter_;
  u32 size_ = Converter::kNoSize;
  bool approximate_ = false;
};
