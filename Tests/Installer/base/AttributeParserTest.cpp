// Dispatching attributes and elements by name to member functions: every known attribute
// is applied even after an unknown one, and the worst result comes back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/AttributeParser.h"

namespace {

// The setter sits in a base class so that the table for Element has to take a pointer to an
// inherited member.
struct Named {
  std::string name;
  Result SetName(const char* value) {
    name = value;
    return Result();
  }
};

struct Element : Named {
  // Calls in the order they were made, which shows both what ran and what was skipped. SetName
  // leaves no entry here.
  std::vector<std::string> applied;
  Result SetSize(const char* value) {
    applied.push_back(std::string("size=") + value);
    return Result();
  }
  // Warns on "big", fails on "bad".
  Result SetMode(const char* value) {
    // Recorded before the value is judged, so a failing call shows too: "bad" leaves "mode=bad"
    // and then returns the error.
    applied.push_back(std::string("mode=") + value);
    const std::string text = value;
    if (text == "bad") return Result(Result::ERROR, "bad mode");
    if (text == "big") return Result(Result::WARNING, "big mode");
    return Result();
  }
  // Registered under "size" a second time; an "again=" entry would show that the later member had
  // won.
  Result SetSizeAgain(const char* value) {
    applied.push_back(std::string("again=") + value);
    return Result();
  }
};

const AttributeParser<Element>& Attributes() {
  // Names and members alternate up to the closing null. The table is built on the first call and
  // lives to the end of the program, so the returned reference stays valid.
  static const AttributeParser<Element> parser("name", &Element::SetName,  // a member of the base
                                               "size", &Element::SetSize, "mode", &Element::SetMode, "size",
                                               &Element::SetSizeAgain, nullptr);
  return parser;
}

// The text names Parse, and the tests expect it from ParseAll as well.
std::string Unrecognized(const char* name) {
  return std::string("Unrecognized attribute \"") + name + "\". (AttributeParser::Parse)";
}

TEST(AttributeParserTest, ParseAllAppliesEveryKnownAttributeAndKeepsTheWorst) {
  struct Case {
    const char* what;
    std::vector<const char*> attributes;  // without the closing null
    std::vector<std::string> applied;
    // The worst severity wins wherever it stands, and its message comes with it: after "bad mode"
    // a warning changes nothing, but a second error replaces the first. Names match by exact case,
    // so "Size" is unknown.
    int severity;
    std::string message;
  } cases[] = {
      {"an unknown name between two known ones",
       {"size", "10", "colour", "red", "mode", "fast"},
       {"size=10", "mode=fast"},
       Result::ERROR,
       Unrecognized("colour")},
      {"a warning before an error", {"mode", "big", "Size", "1"}, {"mode=big"}, Result::ERROR, Unrecognized("Size")},
      {"an error before a warning",
       {"mode", "bad", "mode", "big"},
       {"mode=bad", "mode=big"},
       Result::ERROR,
       "bad mode"},
      {"of two errors the last", {"mode", "bad", "colour", "red"}, {"mode=bad"}, Result::ERROR, Unrecognized("colour")},
      {"a duplicate name calls its first member", {"size", "5"}, {"size=5"}, Result::SUCCESS, ""},
      {"nothing", {}, {}, Result::SUCCESS, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Element element;
    // The null ends the walk over the name and value pairs. It is added before data() is taken,
    // since growing the vector may move its storage. The "nothing" case then holds the null alone.
    c.attributes.push_back(nullptr);
    const Result result = Attributes().ParseAll(element, c.attributes.data());
    EXPECT_EQ(element.applied, c.applied);
    EXPECT_EQ(result.severity, c.severity);
    EXPECT_EQ(result.message, c.message);
  }

  Element element;
  const char* attributes[] = {"name", "Setup", nullptr};
  EXPECT_EQ(Attributes().ParseAll(element, attributes).severity, Result::SUCCESS);
  EXPECT_EQ(element.name, "Setup");
  // A null array counts as no attributes and succeeds.
  EXPECT_EQ(Attributes().ParseAll(element, nullptr).severity, Result::SUCCESS);
}

// The script reader's element tables pass the element's whole attribute array.
struct Script {
  std::vector<std::string> elements;
  // Reads the first pair unchecked, so the array must hold at least one.
  Result Copy(const char** attributes) {
    elements.push_back(std::string("copy ") + attributes[0] + "=" + attributes[1]);
    return Result();
  }
  Result Delete(const char**) {
    elements.push_back("delete");
    // A warning with its own text shows that Parse hands back the member's result unchanged.
    return Result(Result::WARNING, "nothing to delete");
  }
};

TEST(AttributeParserTest, ElementTablesTakeTheAttributeArray) {
  // The second template argument replaces the single string value with the type the members take
  // here, a whole array.
  static const AttributeParser<Script, const char**> elements("copy", &Script::Copy, "delete", &Script::Delete,
                                                              nullptr);
  Script script;
  const char* attributes[] = {"source", "a.txt", nullptr};
  EXPECT_EQ(elements.Parse(script, "copy", attributes).severity, Result::SUCCESS);
  EXPECT_EQ(elements.Parse(script, "delete", attributes).message, "nothing to delete");
  const Result unknown = elements.Parse(script, "move", attributes);
  EXPECT_EQ(unknown.severity, Result::ERROR);
  EXPECT_EQ(unknown.message, Unrecognized("move"));
  // The unknown "move" reached no member, so two entries remain from three calls.
  EXPECT_EQ(script.elements, (std::vector<std::string>{"copy source=a.txt", "delete"}));
}

}  // namespace
