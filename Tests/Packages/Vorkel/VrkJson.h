// A small JSON reader for the fixture manifest: objects, arrays, strings (with \u
// escapes of the Basic Multilingual Plane), integers, booleans and null.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VrkTest {

// Turns JSON text into a tree of Json values by recursive descent and lets callers look members up
// by key. JsonParser moves one index through the text: Parse reads a single value through Value,
// which calls itself for nested members and items and fills the node its caller passes in. Only
// the field that belongs to kind carries data; the others keep their defaults. Malformed input is
// reported by a false return, and the tree may then be partly filled.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  long long number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  bool Has(const std::string& key) const { return kind == kObject && members.count(key) != 0; }
  // A missing key, or a node that is not an object, gives one shared null node, so lookups can be
  // chained without checks: j["a"]["b"] is null when "a" is absent. Has tells an absent key from
  // one that holds null.
  const Json& operator[](const std::string& key) const {
    static const Json null;
    auto it = members.find(key);
    return it == members.end() ? null : it->second;
  }
  bool IsNull() const { return kind == kNull; }
};

class JsonParser {
 public:
  // Keeps a reference, so the text must outlive the parser. The index is never reset, which makes
  // a parser good for one Parse.
  explicit JsonParser(const std::string& text) : s_(text) {}

  bool Parse(Json* out) {
    if (!Value(out)) return false;
    Space();
    return i_ == s_.size();
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool Literal(const char* word) {
    const std::string w(word);
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  bool String(std::string* out) {
    if (s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      c = s_[i_++];
      switch (c) {
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          const unsigned code = static_cast<unsigned>(std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16));
          i_ += 4;
          if (code < 0x80) {
            *out += static_cast<char>(code);
          } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: *out += c;
      }
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  bool Value(Json* out) {
    Space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      out->kind = Json::kObject;
      ++i_;
      Space();
      // At the end of the text s_[i_] reads as the terminating '\0', so truncated input fails
      // these comparisons instead of matching.
      if (s_[i_] == '}') return ++i_, true;
      for (;;) {
        Space();
        std::string key;
        if (!String(&key)) return false;
        Space();
        if (s_[i_++] != ':') return false;
        if (!Value(&out->members[key])) return false;
        Space();
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == '}';
      }
    }
    if (c == '[') {
      out->kind = Json::kArray;
      ++i_;
      Space();
      if (s_[i_] == ']') return ++i_, true;
      for (;;) {
        out->items.emplace_back();
        if (!Value(&out->items.back())) return false;
        Space();
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == ']';
      }
    }
    if (c == '"') {
      out->kind = Json::kString;
      return String(&out->text);
    }
    if (Literal("true")) return out->kind = Json::kBool, out->boolean = true, true;
    if (Literal("false")) return out->kind = Json::kBool, true;
    // Relies on out being freshly constructed, as kind is then already kNull.
    if (Literal("null")) return true;
    char* end = nullptr;
    out->kind = Json::kNumber;
    out->number = std::strtoll(s_.c_str() + i_, &end, 10);
    // No digits were consumed, which also rejects the trailing comma in [1,].
    if (end == s_.c_str() + i_) return false;
    i_ = end - s_.c_str();
    // Fractions do not occur in the manifest; skip one should it appear.
    while (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-' ||
                              (s_[i_] >= '0' && s_[i_] <= '9'))) {
      ++i_;
    }
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace VrkTest
