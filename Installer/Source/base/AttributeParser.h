// AttributeParser<T>: dispatches an element's attributes, or the elements of a document,
// by name to member functions of T. Like every keyword table it is a function-local
// static, built once and only read afterwards:
//
//   static const AttributeParser<CopyOp> parser("source", &CopyOp::SetSource,
//                                                "target", &CopyOp::SetTarget, nullptr);
//   Result result = parser.ParseAll(op, attributes);
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "base/KeywordMap.h"
#include "base/Result.h"
#include "base/TextTemplates.h"
#include "System/Types.h"

// Value is the attribute's text, or for the script reader's element tables the element's
// attribute array (const char**).
template <typename T, typename Value = const char*>
class AttributeParser : public KeywordMap {
 public:
  using Member = Result (T::*)(Value value);
  static constexpr u32 kMaxEntries = 1024;

  // A list that is only its end.
  explicit AttributeParser(std::nullptr_t) {}
  // Pairs of a name and a member function, ended by a null name; entry i gets index i.
  template <typename... Rest>
  explicit AttributeParser(const char* name, Rest... rest) {
    static_assert(KeywordList::FollowsPairs<IsMember, Rest...>(),
                  "pairs of a name and a member function, then nullptr");
    static_assert(sizeof...(Rest) / 2 <= kMaxEntries, "a table holds at most kMaxEntries entries");
    members_.reserve(sizeof...(Rest) / 2);
    Reader reader{this, name};
    (reader.Take(rest), ...);
  }

  // Calls the name's member function on object; a name not in the table is an ERROR.
  Result Parse(T& object, const char* name, Value value) const {
    unsigned index = 0;
    if (!Lookup(name, index) || index >= members_.size()) {
      return Result(Result::ERROR, FormatString("Unrecognized attribute \"%s\". (AttributeParser::Parse)",
                                                name != nullptr ? name : ""));
    }
    return (object.*members_[index])(value);
  }

  // attributes: name, value, name, value, ..., ended by a null name, as the XML reader
  // gives them. Every pair is parsed, also after a failure, so that all known attributes
  // are applied; the worst result is returned, of equals the last.
  Result ParseAll(T& object, const char** attributes) const requires std::is_same_v<Value, const char*> {
    Result result;
    if (attributes == nullptr) return result;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) result.Keep(Parse(object, attributes[i], attributes[i + 1]));
    return result;
  }

 private:
  template <typename Arg>
  struct IsMember : std::bool_constant<std::is_convertible_v<Arg, Member> && !std::is_null_pointer_v<Arg>> {};

  // Walks the list once: each member goes in under the name before it, until a null name.
  struct Reader {
    AttributeParser* parser;
    const char* name;
    void Take(const char* next) {
      if (name != nullptr) name = next;
    }
    void Take(std::nullptr_t) { name = nullptr; }
    void Take(Member member) {
      if (name == nullptr) return;
      parser->Insert(name, static_cast<unsigned>(parser->members_.size()));
      parser->members_.push_back(member);
    }
  };

  std::vector<Member> members_;
};
