// KeywordMap: the fixed words of the install script (attribute names, location, origin
// and type keywords) mapped to numbers, matched case-sensitively.
//
// The engine's tables are function-local statics, built on the first call of the function
// that owns them (C++ makes that thread-safe) and only read afterwards, so the main thread
// and the engine thread may look words up at the same time.
#pragma once

#include <cstddef>
#include <type_traits>
#include <unordered_map>

#include "System/String/SharedString.h"
#include "System/Types.h"

namespace KeywordList {

// Whether the arguments that follow a table's first name are "second, name, second, name,
// ..., nullptr": a table's list is pairs of a name and a second element (a value, a member
// function), ended by a null name. Checked by the compiler, so a list cannot go out of step.
template <template <typename> class IsSecond, typename... Rest>
constexpr bool FollowsPairs() {
  constexpr size_t count = sizeof...(Rest);
  if constexpr (count == 0 || count % 2 != 0) {
    return false;
  } else {
    constexpr bool second[] = {IsSecond<Rest>::value...};
    for (size_t i = 0; i < count; ++i) {
      if (second[i] != (i % 2 == 0)) return false;
    }
    return true;
  }
}

}  // namespace KeywordList

class KeywordMap {
 public:
  KeywordMap() = default;
  // A list that is only its end.
  explicit KeywordMap(std::nullptr_t) {}
  // Pairs of a name and its value, ended by a null name:
  //   static const KeywordMap locations("source", kSource, "target", kTarget, nullptr);
  template <typename... Rest>
  explicit KeywordMap(const char* name, Rest... rest) {
    static_assert(KeywordList::FollowsPairs<IsValue, Rest...>(), "pairs of a name and a value, then nullptr");
    Reader reader{this, name};
    (reader.Take(rest), ...);
  }

  // A name that is already present keeps its first value. The name is copied.
  void Insert(const char* name, unsigned value);
  // False, with value untouched, when the name is not present.
  bool Lookup(const char* name, unsigned& value) const;

 private:
  template <typename T>
  struct IsValue : std::bool_constant<std::is_convertible_v<T, unsigned> && !std::is_pointer_v<T>> {};

  // Walks the list once: each value goes in under the name before it, until a null name.
  struct Reader {
    KeywordMap* map;
    const char* name;
    void Take(const char* next) {
      if (name != nullptr) name = next;
    }
    void Take(unsigned value) {
      if (name != nullptr) map->Insert(name, value);
    }
  };

  std::unordered_map<SharedString, unsigned, StringHashFunctor, CStringEqual> map_;
};
