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
