#include "base/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/GlobalUse/CoreModules.h"
#include "System/GlobalUse/GlobalUse.h"

namespace {

std::string Warning(const std::string& name) {
  return "Missing symbol {" + name + "}! (SymbolTable::UnmappedSymbolSubstitution)\n";
}

void Fill(SymbolTable& table) {
  table.AddSymbol("A", "1");
  table.AddSymbol("B", "2");
  table.AddSymbol("Self", "{A}");
  table.AddSymbol("Open", "{");
  table.AddSymbol("Empty", "");
}

// The same text through the three kinds of table: the script table keeps a missing
// placeholder and says so on standard output, the message table shows "<name>", the
// question-mark table "?".
TEST(SymbolTable, SubstituteInOnePassPerTableKind) {
  struct Case {
    const char* text;
    const char* script;
    std::vector<std::string> warned;  // the names the script table warns about, in order
    const char* message;
    const char* question;
  } cases[] = {
      {"{A} and {B}", "1 and 2", {}, "1 and 2", "1 and 2"},
      // A value that holds a placeholder is inserted as it stands.
      {"{Self}", "{A}", {}, "{A}", "{A}"},
      // A replacement never joins the text after it to form a new placeholder.
      {"{Open}{A}", "{1", {}, "{1", "{1"},
      {"[{Empty}]", "[]", {}, "[]", "[]"},
      {"{A}{A}", "11", {}, "11", "11"},
      {"{Missing}", "{Missing}", {"Missing"}, "<Missing>", "?"},
      {"x{Missing}y{A}", "x{Missing}y1", {"Missing"}, "x<Missing>y1", "x?y1"},
      {"{Missing}{Missing}", "{Missing}{Missing}", {"Missing", "Missing"}, "<Missing><Missing>", "??"},
      // No nesting: the name runs from the first brace to the first closing one.
      {"{{A}", "{{A}", {"{A"}, "<{A>", "?"},
      {"{{A}}", "{{A}}", {"{A"}, "<{A>}", "?}"},
      {"abc{def", "abc{def", {}, "abc{def", "abc{def"},
      {"}{", "}{", {}, "}{", "}{"},
      {"x}{A}y", "x}1y", {}, "x}1y", "x}1y"},
      {"{}", "{}", {""}, "<>", "?"},
      {"", "", {}, "", ""},
  };
  GlobalSymbolTable script;
  MessageSymbolTable message;
  QuestionMarkSymbolTable question;
  Fill(script);
  Fill(message);
  Fill(question);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStdout();
    const std::string scriptResult = script.Substitute(c.text);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(scriptResult, c.script);
    std::string expectedWarnings;
    for (const std::string& name : c.warned) expectedWarnings += Warning(name);
    EXPECT_EQ(printed, expectedWarnings);

    testing::internal::CaptureStdout();
    const std::string messageResult = message.Substitute(c.text);
    const std::string questionResult = question.Substitute(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(messageResult, c.message);
    EXPECT_EQ(questionResult, c.question);
  }
}

TEST(SymbolTable, TheEmptyNameIsAName) {
  MessageSymbolTable table;
  table.SetSymbol("", "nothing");
  EXPECT_EQ(table.Substitute("[{}]"), "[nothing]");
}

TEST(SymbolTable, NullTextsAreEmpty) {
  MessageSymbolTable table;
  table.SetSymbol(nullptr, nullptr);
  EXPECT_TRUE(table.HasSymbol(""));
  EXPECT_EQ(table.Substitute("[{}]"), "[]");
  EXPECT_EQ(table.Substitute(nullptr), "");
}

TEST(SymbolTable, SetAddRestoreAndClear) {
  MessageSymbolTable table;
  table.AddSymbol("Start", "default");
  table.SetSymbol("Start", "replaced");
  table.SetSymbol("ScriptOnly", "x");
  EXPECT_EQ(table.Substitute("{Start} {ScriptOnly}"), "replaced x");

  // A new script load starts again from the start-up symbols.
  table.RestoreDefaults();
  EXPECT_EQ(table.Substitute("{Start} {ScriptOnly}"), "default <ScriptOnly>");
  EXPECT_FALSE(table.HasSymbol("ScriptOnly"));

  // Names are case-sensitive.
  EXPECT_TRUE(table.HasSymbol("Start"));
  EXPECT_FALSE(table.HasSymbol("start"));

  table.Clear();
  EXPECT_FALSE(table.HasSymbol("Start"));
  table.RestoreDefaults();
  EXPECT_FALSE(table.HasSymbol("Start"));
}

TEST(SymbolTable, KeepsItsOwnCopiesOfNamesAndValues) {
  MessageSymbolTable table;
  {
    std::string name = "Transient";
    std::string value = "kept";
    table.AddSymbol(name.c_str(), value.c_str());
    name.assign(name.size(), 'x');
    value.assign(value.size(), 'x');
  }
  EXPECT_EQ(table.Substitute("{Transient}"), "kept");
  EXPECT_FALSE(table.HasSymbol("xxxxxxxxx"));
}

// Thousands of names, added with no room reserved, cross many regrowths of the index: each
// is found with its value, a value handed out earlier stays where it was, names that lose
// their value to RestoreDefaults are absent and can come back, and a walk visits every
// current name once.
TEST(SymbolTable, ManyNamesThroughGrowthAndRestore) {
  constexpr int kNames = 5000;
  GlobalSymbolTable table;
  auto name = [](int i) { return "Name" + std::to_string(i) + (i % 3 == 0 ? "WithALongerTailThanInline" : ""); };
  table.AddSymbol(name(0).c_str(), "first");
  const std::string* first = table.Find(name(0).c_str());
  for (int i = 1; i < kNames; ++i) {
    // Every other name is the script's own and goes at RestoreDefaults.
    if (i % 2 == 0)
      table.AddSymbol(name(i).c_str(), std::to_string(i).c_str());
    else
      table.SetSymbol(name(i).c_str(), std::to_string(i).c_str());
  }
  EXPECT_EQ(table.Find(name(0).c_str()), first);
  EXPECT_EQ(*first, "first");
  EXPECT_EQ(table.Count(), static_cast<size_t>(kNames));
  for (int i = 1; i < kNames; ++i) {
    const std::string* value = table.Find(name(i).c_str());
    ASSERT_NE(value, nullptr) << name(i);
    EXPECT_EQ(*value, std::to_string(i));
  }
  EXPECT_FALSE(table.HasSymbol("Name5000"));

  table.RestoreDefaults();
  EXPECT_EQ(table.Count(), static_cast<size_t>(kNames / 2));
  EXPECT_FALSE(table.HasSymbol(name(1).c_str()));
  EXPECT_TRUE(table.HasSymbol(name(2).c_str()));
  EXPECT_TRUE(table.AddSymbolIfAbsent(name(1).c_str(), "back"));
  EXPECT_FALSE(table.AddSymbolIfAbsent(name(2).c_str(), "again"));
  EXPECT_EQ(*table.Find(name(1).c_str()), "back");

  std::vector<int> visits(kNames, 0);
  table.ForEachSymbol([&](const char* visited, const std::string&) {
    const int i = std::stoi(std::string(visited).substr(4));
    ASSERT_TRUE(i >= 0 && i < kNames) << visited;
    ++visits[i];
  });
  for (int i = 0; i < kNames; ++i) EXPECT_EQ(visits[i], i % 2 == 0 || i == 1 ? 1 : 0) << name(i);
}

// Each table holds a use of its module, which depends on the memory module, so that the
// memory module outlives the last table at exit.
TEST(SymbolTable, HoldsAUseOfItsModuleWhileItLives) {
  GlobalUseRecord* record = GlobalUse::Find("SymbolTable");
  const int before = record->useCount;
  {
    QuestionMarkSymbolTable table;
    EXPECT_EQ(record->useCount, before + 1);
    const GlobalUseRecord* memory = GlobalUse::Find(CoreModule::kMemory);
    bool dependsOnMemory = false;
    for (const GlobalUseDependency* node = record->dependencies; node != nullptr; node = node->next)
      dependsOnMemory = dependsOnMemory || node->record == memory->index;
    EXPECT_TRUE(dependsOnMemory);
  }
  EXPECT_EQ(record->useCount, before);
}

}  // namespace
