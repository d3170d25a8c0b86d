/*
 * Unsigned integers of arbitrary size, held as arrays of 32-bit digits with the lowest first, and
 * the arithmetic that modular exponentiation needs. The operations leave their results trimmed:
 * the top digit is not zero and zero has no digits, which comparison, byte length and division
 * rely on. PowMod is a chain of MulMod calls; each multiplies into a temporary and reduces it with
 * Mod, a schoolbook long division. Temporaries are scratch numbers owned by the number that
 * receives the result, so they can nest, and finished digits are moved out by swapping buffers.
 */
#include "Packages/crypto/BigNum.h"

#include <bit>
#include <new>

#include "System/Memory/Memory.h"

namespace {

constexpr u32 kDigitBits = 32;
constexpr u64 kDigitBase = u64{1} << kDigitBits;
constexpr u32 kTopPairMask = 0xC0000000u;

}  // namespace

void BigNum::Create(BigNum** out) {
  void* block = MEMORY_ALLOC(sizeof(BigNum), "BigNum");
  *out = new (block) BigNum();
}

// Accepts null because the destructor passes every scratch slot, including those never filled.
// Create uses placement new, so the destructor is called by hand before the block is given back.
void BigNum::Destroy(BigNum* number) {
  if (number == nullptr) return;
  number->~BigNum();
  MEMORY_FREE(number, "BigNum");
}

BigNum::~BigNum() {
  for (BigNum* scratch : scratch_) Destroy(scratch);
  if (digits_ != nullptr) MEMORY_FREE(digits_, "BigNum digits");
}

// Keeps the digits below the old length and zeroes those gained, even where the buffer holds
// leftovers of a longer value. SetLength(0) followed by SetLength(n) therefore yields n zero
// digits. Growth may move the buffer, so digit pointers taken earlier become invalid.
void BigNum::SetLength(u32 length) {
  if (length > capacity_) {
    // At least doubles: from capacity 4, a length of 5 gives 8 and a length of 20 gives 20.
    u32 grown = capacity_ * 2 > length ? capacity_ * 2 : length;
    digits_ = static_cast<u32*>(
        Memory::Realloc(digits_, grown * sizeof(u32), 0, __FILE__, __LINE__, "BigNum digits"));
    capacity_ = grown;
  }
  if (length > length_) Memory::Set(digits_ + length_, (length - length_) * sizeof(u32), 0);
  length_ = length;
}

void BigNum::Trim() {
  while (length_ > 0 && digits_[length_ - 1] == 0) --length_;
}

// Scratch numbers stay with their owners; only the value and its buffer change hands.
void BigNum::SwapDigits(BigNum* other) {
  u32* digits = digits_;
  u32 length = length_;
  u32 capacity = capacity_;
  digits_ = other->digits_;
  length_ = other->length_;
  capacity_ = other->capacity_;
  other->digits_ = digits;
  other->length_ = length;
  other->capacity_ = capacity;
}

// Scratch numbers are taken and given back in stack order; each keeps its digits
// between uses, so a repeated operation stops allocating after its first run.
BigNum* BigNum::AcquireScratch() {
  // The number handed out still has the value of its last use, so callers must overwrite it.
  if (scratchInUse_ == kScratchCount) Memory::Fatal("BigNum: scratch numbers exhausted");
  BigNum*& slot = scratch_[scratchInUse_++];
  if (slot == nullptr) Create(&slot);
  return slot;
}

void BigNum::ReleaseScratch() { --scratchInUse_; }

// Reads the bytes lowest first: 01 02 becomes 0x0201, and 5 bytes take two digits. The digits must
// start as zero because the bytes are ORed in.
void BigNum::FromBytes(BigNum* number, const void* bytes, u32 length) {
  const auto* in = static_cast<const u8*>(bytes);
  number->SetLength(0);
  number->SetLength((length + 3) / 4);
  for (u32 i = 0; i < length; ++i) number->digits_[i / 4] |= u32{in[i]} << (8 * (i % 4));
  number->Trim();
}

u32 BigNum::ByteLength(const BigNum* number) {
  u32 significant = number->length_ * 4;
  // Digits {0, 0x00012345} have 15 leading zero bits, which is one whole zero byte, so the length
  // is 8 - 1 = 7.
  if (significant > 0) significant -= std::countl_zero(number->digits_[number->length_ - 1]) / 8;
  return significant;
}

// Writes lowest byte first. If out is too short, only the low bytes are stored and written reports
// that smaller count.
void BigNum::ToBytes(const BigNum* number, void* out, u32 length, u32* written) {
  const u32 significant = ByteLength(number);
  u32 count = significant < length ? significant : length;
  auto* bytes = static_cast<u8*>(out);
  for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>(number->digits_[i / 4] >> (8 * (i % 4)));
  if (written != nullptr) *written = count;
}

void BigNum::ToBytesPadded(const BigNum* number, void* out, u32 length) {
  u32 written = 0;
  ToBytes(number, out, length, &written);
  Memory::Set(static_cast<u8*>(out) + written, length - written, 0);
}

void BigNum::SetZero(BigNum* r) { r->SetLength(0); }

void BigNum::SetOne(BigNum* r) {
  r->SetLength(1);
  r->digits_[0] = 1;
}

void BigNum::Copy(BigNum* r, const BigNum* a) {
  if (r == a) return;
  r->SetLength(a->length_);
  if (a->length_ > 0) Memory::Copy(r->digits_, a->digits_, a->length_ * sizeof(u32));
}

bool BigNum::IsZero(const BigNum* a) { return a->length_ == 0; }

int BigNum::Compare(const BigNum* a, const BigNum* b) {
  // Comparing lengths first is valid only because both numbers are trimmed.
  if (a->length_ != b->length_) return a->length_ < b->length_ ? -1 : 1;
  for (u32 i = a->length_; i-- > 0;) {
    if (a->digits_[i] != b->digits_[i]) return a->digits_[i] < b->digits_[i] ? -1 : 1;
  }
  return 0;
}

// Expects a to be at least b; a borrow left after the top digit is dropped.
void BigNum::Sub(BigNum* r, const BigNum* a, const BigNum* b) {
  u32 length = a->length_;
  // Growing r zero-extends it, which is also right when r is b.
  r->SetLength(length);
  u64 borrow = 0;
  for (u32 i = 0; i < length; ++i) {
    u64 t = u64{a->Digit(i)} - b->Digit(i) - borrow;
    r->digits_[i] = static_cast<u32>(t);
    // A negative difference wraps and sets bit 63: 0 - 1 stores 0xFFFFFFFF and borrows 1.
    borrow = t >> 63;
  }
  r->Trim();
}

// The operands must not be r's own digits, since r is cleared before they are read.
void BigNum::MulDigits(BigNum* r, const u32* a, u32 aLength, const u32* b, u32 bLength) {
  r->SetLength(0);
  if (aLength == 0 || bLength == 0) return;
  r->SetLength(aLength + bLength);
  u32* out = r->digits_;
  for (u32 i = 0; i < aLength; ++i) {
    u64 carry = 0;
    u64 ai = a[i];
    for (u32 j = 0; j < bLength; ++j) {
      // (2^32-1)^2 + 2 * (2^32-1) is exactly 2^64-1: no overflow.
      u64 t = ai * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<u32>(t);
      carry = t >> kDigitBits;
    }
    // Earlier rows ended one place lower, so this digit is still zero and can be assigned.
    out[i + bLength] = static_cast<u32>(carry);
  }
  r->Trim();
}

void BigNum::Mul(BigNum* r, const BigNum* a, const BigNum* b) {
  if (r != a && r != b) {
    MulDigits(r, a->digits_, a->length_, b->digits_, b->length_);
    return;
  }
  // r is also an operand, so the product is built apart and swapped in.
  BigNum* product = r->AcquireScratch();
  MulDigits(product, a->digits_, a->length_, b->digits_, b->length_);
  r->SwapDigits(product);
  r->ReleaseScratch();
}

void BigNum::Square(BigNum* r, const BigNum* a) { Mul(r, a, a); }

void BigNum::MulWord(BigNum* r, const BigNum* a, u64 multiplier) {
  const u32 word[2] = {static_cast<u32>(multiplier), static_cast<u32>(multiplier >> kDigitBits)};
  u32 wordLength = word[1] != 0 ? 2 : (word[0] != 0 ? 1 : 0);
  if (r != a) {
    MulDigits(r, a->digits_, a->length_, word, wordLength);
    return;
  }
  BigNum* product = r->AcquireScratch();
  MulDigits(product, a->digits_, a->length_, word, wordLength);
  r->SwapDigits(product);
  r->ReleaseScratch();
}

// Walks from the top down so that r may be a: each digit is read before it is overwritten.
void BigNum::ShiftLeft(BigNum* r, const BigNum* a, u32 bits) {
  u32 aLength = a->length_;
  if (aLength == 0) {
    SetZero(r);
    return;
  }
  u32 whole = bits / kDigitBits;
  u32 part = bits % kDigitBits;
  // One extra digit takes the bits shifted out of the top; Trim removes it when it stays zero.
  u32 length = aLength + whole + 1;
  r->SetLength(length);
  for (u32 i = length; i-- > whole;) {
    u32 k = i - whole;
    u32 high = k < aLength ? a->digits_[k] : 0;
    u32 low = k > 0 && k - 1 < aLength ? a->digits_[k - 1] : 0;
    // A shift by 32 - 0 bits would be undefined for a 32-bit digit, hence the separate case.
    r->digits_[i] = part == 0 ? high : (high << part) | (low >> (kDigitBits - part));
  }
  // Cleared last, because when r is a these digits are still source data during the loop.
  for (u32 i = 0; i < whole; ++i) r->digits_[i] = 0;
  r->Trim();
}

// Walks from the bottom up so that r may be a.
void BigNum::ShiftRight(BigNum* r, const BigNum* a, u32 bits) {
  u32 aLength = a->length_;
  u32 whole = bits / kDigitBits;
  u32 part = bits % kDigitBits;
  if (whole >= aLength) {
    SetZero(r);
    return;
  }
  u32 length = aLength - whole;
  // A separate r needs its room before the loop; when r is a, the digits are there already and the
  // length is cut afterwards.
  if (r != a) r->SetLength(length);
  for (u32 i = 0; i < length; ++i) {
    u32 low = a->digits_[i + whole];
    u32 high = i + whole + 1 < aLength ? a->digits_[i + whole + 1] : 0;
    r->digits_[i] = part == 0 ? low : (low >> part) | (high << (kDigitBits - part));
  }
  r->SetLength(length);
  r->Trim();
}

u64 BigNum::DivideStep(u32 high, u32 low, u32 divisor, u64* remainder) {
  u64 dividend = (u64{high} << kDigitBits) | low;
  *remainder = dividend % divisor;
  return dividend / divisor;
}

// The rest stays below the divisor, so each quotient digit fits 32 bits. Dividing 2^32, digits {0,
// 1}, by 10 gives 0 rest 1, then 429496729 rest 6. The outputs are written after the loop, so
// either may be a.
void BigNum::DivideByDigit(BigNum* quotient, BigNum* remainder, const BigNum* a, u32 divisor) {
  BigNum* q = remainder->AcquireScratch();
  q->SetLength(0);
  q->SetLength(a->length_);
  u64 rest = 0;
  for (u32 i = a->length_; i-- > 0;) {
    q->digits_[i] = static_cast<u32>(DivideStep(static_cast<u32>(rest), a->digits_[i], divisor, &rest));
  }
  q->Trim();
  if (quotient != nullptr) quotient->SwapDigits(q);
  remainder->SetLength(1);
  remainder->digits_[0] = static_cast<u32>(rest);
  remainder->Trim();
  remainder->ReleaseScratch();
}

// Fails only for a zero m, leaving the outputs untouched. The quotient may be null, but remainder
// is required and must be a different number, as it also lends the scratch.
bool BigNum::Mod(BigNum* quotient, BigNum* remainder, const BigNum* a, const BigNum* m) {
  if (IsZero(m)) return false;
  if (Compare(a, m) < 0) {
    // Copied before the quotient is zeroed, since quotient may be a.
    Copy(remainder, a);
    if (quotient != nullptr) SetZero(quotient);
    return true;
  }
  u32 n = m->length_;
  if (n == 1) {
    DivideByDigit(quotient, remainder, a, m->digits_[0]);
    return true;
  }

  // Normalise so that the divisor's top digit has its highest bit set: then an estimate
  // from the top digits is at most two above the true quotient digit.
  u32 aLength = a->length_;
  u32 shift = std::countl_zero(m->digits_[n - 1]);
  BigNum* u = remainder->AcquireScratch();
  BigNum* v = remainder->AcquireScratch();
  BigNum* q = remainder->AcquireScratch();
  ShiftLeft(u, a, shift);
  ShiftLeft(v, m, shift);
  // ShiftLeft trims, but the first step reads digit aLength even when it is zero.
  u->SetLength(aLength + 1);
  q->SetLength(0);
  q->SetLength(aLength - n + 1);
  // Raw pointers are taken only after the last resize of u and v.
  u32* ud = u->digits_;
  const u32* vd = v->digits_;
  const u32 vTop = vd[n - 1];
  // Exists because one-digit divisors were handled above.
  const u32 vNext = vd[n - 2];

  for (u32 j = aLength - n + 1; j-- > 0;) {
    u64 rHat = 0;
    u64 qHat = DivideStep(ud[j + n], ud[j + n - 1], vTop, &rHat);
    // The estimate may exceed a digit only when the next divisor digit corrects it;
    // the first test keeps the product below 2^64.
    while (qHat >= kDigitBase || qHat * vNext > ((rHat << kDigitBits) | ud[j + n - 2])) {
      --qHat;
      rHat += vTop;
      // A larger rHat would lose its top bit in the shift of the loop's test.
      if (rHat >= kDigitBase) break;
    }

    // u[j..j+n] -= qHat * v
    u64 carry = 0;
    i64 borrow = 0;
    for (u32 i = 0; i < n; ++i) {
      u64 product = qHat * vd[i] + carry;
      carry = product >> kDigitBits;
      i64 t = i64{ud[i + j]} - static_cast<i64>(product & 0xFFFFFFFFu) - borrow;
      ud[i + j] = static_cast<u32>(t);
      borrow = t < 0 ? 1 : 0;
    }
    i64 top = i64{ud[j + n]} - static_cast<i64>(carry) - borrow;
    ud[j + n] = static_cast<u32>(top);

    // A negative top means that more than the remaining value was subtracted.
    if (top < 0) {
      // Rare: the estimate was still one too large; add the divisor back.
      --qHat;
      u64 sum = 0;
      for (u32 i = 0; i < n; ++i) {
        sum = u64{ud[i + j]} + vd[i] + (sum >> kDigitBits);
        ud[i + j] = static_cast<u32>(sum);
      }
      // The carry of the addition cancels the borrow by wrapping around.
      ud[j + n] += static_cast<u32>(sum >> kDigitBits);
    }
    q->digits_[j] = static_cast<u32>(qHat);
  }

  q->Trim();
  if (quotient != nullptr) quotient->SwapDigits(q);
  // The remainder is in the low n digits, still scaled by the normalising shift that ShiftRight
  // undoes.
  u->SetLength(n);
  u->Trim();
  ShiftRight(remainder, u, shift);
  remainder->ReleaseScratch();
  remainder->ReleaseScratch();
  remainder->ReleaseScratch();
  return true;
}

bool BigNum::MulMod(BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m) {
  if (IsZero(m)) return false;
  // With the product held here, Mod may take three more scratch numbers of r, four at once.
  BigNum* product = r->AcquireScratch();
  Mul(product, a, b);
  Mod(nullptr, r, product, m);
  r->ReleaseScratch();
  return true;
}

// Left to right, two exponent bits at a time, with base^1..base^3 precomputed.
bool BigNum::PowMod(BigNum* r, const BigNum* base, const BigNum* exponent, const BigNum* modulus) {
  if (IsZero(modulus)) return false;
  // r is written only at the end, so it may also be the base, exponent or modulus.
  BigNum* result = r->AcquireScratch();
  // Slot 0 stays empty because a zero exponent pair needs no multiplication.
  BigNum* powers[4] = {nullptr, r->AcquireScratch(), r->AcquireScratch(), r->AcquireScratch()};
  // Reducing the base first keeps every intermediate below the modulus squared.
  Mod(nullptr, powers[1], base, modulus);
  MulMod(powers[2], powers[1], powers[1], modulus);
  MulMod(powers[3], powers[2], powers[1], modulus);
  SetOne(result);
  Mod(nullptr, result, result, modulus);  // 1 mod 1 is 0

  u32 length = exponent->length_;
  for (u32 i = length; i-- > 0;) {
    u32 digit = exponent->digits_[i];
    u32 pairs = kDigitBits / 2;
    // Skips leading zero pairs; this ends because a trimmed top digit is not zero. A zero exponent
    // never enters the loop and leaves 1 mod modulus.
    if (i == length - 1) {
      for (; (digit & kTopPairMask) == 0; digit <<= 2) --pairs;
    }
    // Two squarings raise the result to the fourth power, then the pair's power is multiplied in.
    // Exponent 13 is binary 11 01: the first pair gives base^3, the second base^12 * base =
    // base^13.
    for (; pairs > 0; --pairs, digit <<= 2) {
      MulMod(result, result, result, modulus);
      MulMod(result, result, result, modulus);
      u32 value = digit >> (kDigitBits - 2);
      if (value != 0) MulMod(result, result, powers[value], modulus);
    }
  }

  // Must precede the releases, while result is still held.
  r->SwapDigits(result);
  for (int i = 0; i < 4; ++i) r->ReleaseScratch();
  return true;
}
