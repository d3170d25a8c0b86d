// Whether a message-table value may be used as the printf format its name was written as.
// The caller's arguments were chosen for the name's conversions, so the value must consume
// exactly those arguments with the same types; anything else would make printf read an
// argument as the wrong type. Positional values let a translation reorder the arguments.
#include <cstring>
#include <vector>

#include "base/TextTemplates.h"

namespace {

// The argument type a conversion consumes.
enum class ArgumentKind : u8 {
  kUnused,  // none: a positional argument not named yet, or a conversion refused
  kInt,
  kLong,
  kLongLong,
  kIntMax,
  kSize,
  kPtrDiff,
  kDouble,
  kLongDouble,
  kChar,
  kWideChar,
  kString,
  kWideString,
  kPointer,
};

// printf's length modifiers, by their letters.
enum class LengthModifier : u8 { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kBigL };

// More than any message passes; bounds what a table value can make us allocate.
constexpr u32 kMaxArguments = 64;

// The form that String::FormatV rewrites to "%ll" before printf sees the format.
constexpr char kWindowsInt64[] = "I64";
constexpr u32 kWindowsInt64Length = sizeof kWindowsInt64 - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of digits; false from ten digits on, more than any width, precision or position.
bool ReadNumber(const char*& p, u32* value) {
  *value = 0;
  u32 digits = 0;
  for (; IsDigit(*p); ++p, ++digits) {
    if (digits == 9) return false;
    *value = *value * 10 + static_cast<u32>(*p - '0');
  }
  return true;
}

// An "n$" argument reference at p, or none (position 0, p left where it was); false for
// "0$", which names no argument.
bool ReadPosition(const char*& p, u32* position) {
  *position = 0;
  const char* start = p;
  u32 value;
  if (!IsDigit(*p) || !ReadNumber(p, &value) || *p != '$') {
    p = start;
    return true;
  }
  ++p;
  *position = value;
  return value != 0;
}

LengthModifier ReadLength(const char*& p) {
  switch (*p) {
    case 'h':
      ++p;
      if (*p != 'h') return LengthModifier::kH;
      ++p;
      return LengthModifier::kHH;
    case 'l':
      ++p;
      if (*p != 'l') return LengthModifier::kL;
      ++p;
      return LengthModifier::kLL;
    case 'j':
      ++p;
      return LengthModifier::kJ;
    case 'z':
      ++p;
      return LengthModifier::kZ;
    case 't':
      ++p;
      return LengthModifier::kT;
    case 'L':
      ++p;
      return LengthModifier::kBigL;
    default:
      return LengthModifier::kNone;
  }
}

bool IsOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// The kind a conversion consumes; false for "%n", for conversions printf does not define
// and for a length a conversion does not take.
bool KindOf(LengthModifier length, char conversion, ArgumentKind* kind) {
  // In LengthModifier's order; "L" belongs to the floating-point conversions only.
  static constexpr ArgumentKind kIntegerKinds[] = {
      ArgumentKind::kInt,  ArgumentKind::kInt,      ArgumentKind::kInt,
      ArgumentKind::kLong, ArgumentKind::kLongLong, ArgumentKind::kIntMax,
      ArgumentKind::kSize, ArgumentKind::kPtrDiff,  ArgumentKind::kUnused,
  };
  static_assert(sizeof kIntegerKinds / sizeof kIntegerKinds[0] == static_cast<u8>(LengthModifier::kBigL) + 1);
  const bool none = length == LengthModifier::kNone;
  const bool wide = length == LengthModifier::kL;
  if (IsOneOf(conversion, "diouxX"))
    *kind = kIntegerKinds[static_cast<u8>(length)];
  else if (IsOneOf(conversion, "fFeEgGaA"))
    *kind = none || wide                      ? ArgumentKind::kDouble
            : length == LengthModifier::kBigL ? ArgumentKind::kLongDouble
                                              : ArgumentKind::kUnused;
  else if (conversion == 'c')
    *kind = none ? ArgumentKind::kChar : wide ? ArgumentKind::kWideChar : ArgumentKind::kUnused;
  else if (conversion == 's')
    *kind = none ? ArgumentKind::kString : wide ? ArgumentKind::kWideString : ArgumentKind::kUnused;
  else if (conversion == 'p')
    *kind = none ? ArgumentKind::kPointer : ArgumentKind::kUnused;
  else
    *kind = ArgumentKind::kUnused;
  return *kind != ArgumentKind::kUnused;
}

// The arguments a format consumes, by argument number.
class ArgumentList {
 public:
  // position 0 is the next argument of a format without positions.
  bool Take(u32 position, ArgumentKind kind) {
    if (position == 0) {
      if (positional_ || kinds_.size() >= kMaxArguments) return false;
      plain_ = true;
      kinds_.push_back(kind);
      return true;
    }
    if (plain_ || position > kMaxArguments) return false;
    positional_ = true;
    if (kinds_.size() < position) kinds_.resize(position, ArgumentKind::kUnused);
    ArgumentKind& slot = kinds_[position - 1];
    if (slot != ArgumentKind::kUnused && slot != kind) return false;
    slot = kind;
    return true;
  }

  // An argument skipped by a positional format leaves printf unable to find the ones
  // after it.
  bool Complete() const {
    for (ArgumentKind kind : kinds_)
      if (kind == ArgumentKind::kUnused) return false;
    return true;
  }

  const std::vector<ArgumentKind>& Kinds() const { return kinds_; }

 private:
  std::vector<ArgumentKind> kinds_;
  bool plain_ = false;
  bool positional_ = false;
};

// A width or precision: digits, or "*" for an int argument, itself positional ("*2$")
// in a positional format.
bool ReadField(const char*& p, ArgumentList* arguments) {
  if (*p != '*') {
    u32 ignored;
    return ReadNumber(p, &ignored);
  }
  ++p;
  u32 position;
  return ReadPosition(p, &position) && arguments->Take(position, ArgumentKind::kInt);
}

// One conversion, p just past its "%".
bool ReadConversion(const char*& p, ArgumentList* arguments) {
  LengthModifier length;
  u32 position = 0;
  if (std::strncmp(p, kWindowsInt64, kWindowsInt64Length) == 0) {
    p += kWindowsInt64Length;
    length = LengthModifier::kLL;
  } else {
    if (!ReadPosition(p, &position)) return false;
    while (IsOneOf(*p, "-+ #0'")) ++p;
    if (!ReadField(p, arguments)) return false;
    if (*p == '.') {
      ++p;
      if (!ReadField(p, arguments)) return false;
    }
    length = ReadLength(p);
  }
  ArgumentKind kind;
  if (!KindOf(length, *p, &kind)) return false;
  ++p;
  return arguments->Take(position, kind);
}

bool ReadFormat(const char* format, ArgumentList* arguments) {
  const char* p = format != nullptr ? format : "";
  while ((p = std::strchr(p, '%')) != nullptr) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    if (!ReadConversion(p, arguments)) return false;
  }
  return arguments->Complete();
}

}  // namespace

bool TemplateConversionsMatch(const char* name, const char* value) {
  ArgumentList expected;
  ArgumentList actual;
  return ReadFormat(name, &expected) && ReadFormat(value, &actual) && expected.Kinds() == actual.Kinds();
}
