// Unsigned integers of any size, enough arithmetic for the RSA public operation.
// Digits are u32, least significant first; every number is kept without most
// significant zero digits. Every operation takes its result first, and the result
// may be one of the operands.
#pragma once

#include "System/Types.h"

class BigNum {
 public:
  static void Create(BigNum** out);
  static void Destroy(BigNum* number);  // accepts null

  // Byte form is little-endian: byte 0 is the least significant.
  static void FromBytes(BigNum* number, const void* bytes, u32 length);
  // How many bytes the value needs: its byte form without most significant zero bytes.
  static u32 ByteLength(const BigNum* number);
  // The value's bytes without its most significant zero bytes, at most length of them.
  static void ToBytes(const BigNum* number, void* out, u32 length, u32* written);
  // The same, with the rest of the buffer zero-filled: always exactly length bytes.
  static void ToBytesPadded(const BigNum* number, void* out, u32 length);

  static void SetZero(BigNum* r);
  static void SetOne(BigNum* r);
  static void Copy(BigNum* r, const BigNum* a);
  static bool IsZero(const BigNum* a);
  static int Compare(const BigNum* a, const BigNum* b);  // -1, 0, 1

  static void Sub(BigNum* r, const BigNum* a, const BigNum* b);  // requires a >= b
  static void Mul(BigNum* r, const BigNum* a, const BigNum* b);
  static void Square(BigNum* r, const BigNum* a);
  static void MulWord(BigNum* r, const BigNum* a, u64 multiplier);
  static void ShiftLeft(BigNum* r, const BigNum* a, u32 bits);
  static void ShiftRight(BigNum* r, const BigNum* a, u32 bits);

  // Long division: a = quotient * m + remainder. The quotient may be null; it and the
  // remainder must be different numbers. False, with nothing changed, when m is 0.
  static bool Mod(BigNum* quotient, BigNum* remainder, const BigNum* a, const BigNum* m);
  static bool MulMod(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m);
  // base^exponent mod modulus; false, with r unchanged, when the modulus is 0.
  static bool PowMod(BigNum* r, const BigNum* base, const BigNum* exponent, const BigNum* modulus);

  BigNum(const BigNum&) = delete;
  BigNum& operator=(const BigNum&) = delete;

 private:
  // Deep enough for the nesting of PowMod over MulMod over Mod.
  static constexpr u32 kScratchCount = 16;

  BigNum() = default;
  ~BigNum();

  u32 Digit(u32 i) const { return i < length_ ? digits_[i] : 0; }
  // Grows or shrinks the digit count; digits that come into use read as 0.
  void SetLength(u32 length);
  void Trim();
  void SwapDigits(BigNum* other);
  BigNum* AcquireScratch();
  void ReleaseScratch();

  static void MulDigits(BigNum* r, const u32* a, u32 aLength, const u32* b, u32 bLength);
  static u64 DivideStep(u32 high, u32 low, u32 divisor, u64* remainder);
  static void DivideByDigit(BigNum* quotient, BigNum* remainder, const BigNum* a, u32 divisor);

  u32* digits_ = nullptr;
  u32 length_ = 0;
  u32 capacity_ = 0;
  BigNum* scratch_[kScratchCount] = {};
  u32 scratchInUse_ = 0;
};
