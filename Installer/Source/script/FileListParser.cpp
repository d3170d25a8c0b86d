/*
 * Maps each tag name to a handler through two static tables, one for start tags and one for end
 * tags, and fills the op list with what the handlers make. Most rows lead straight to CreateOp,
 * which checks for a skipped branch; handlers that compose several operations lean on that check,
 * while "replace" and the deprecated elements test it themselves. Deprecated elements re-enter
 * StartElement and EndElement, so their parts take the same path as written ones. Handlers merge
 * partial results with Keep and carry on after a failing step.
 */
#include "script/FileListParser.h"

#include <string>
#include <vector>

#include "app/ProductSymbolTable.h"
#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "ops/ArchiveScope.h"
#include "ops/DiscScope.h"
#include "ops/FileSystemOps.h"
#include "ops/FolderScopes.h"
#include "ops/InstallScope.h"
#include "ops/MessageOps.h"
#include "ops/NonfatalScope.h"
#include "ops/RegistryOps.h"
#include "ops/RepackTargetScope.h"
#include "ops/ShortcutOp.h"
#include "ops/SystemEntryOps.h"
#include "phases/Conditions.h"
#include "plan/OpenPass.h"
#include "plan/UninstallData.h"
#include "repack/RepackOp.h"
#include "script/DeprecatedElements.h"

namespace {

using ElementTable = AttributeParser<FileListParser, const char**>;

// End tags, and the operations the reader makes of its own accord, carry no attributes.
const char* kNoAttributes[] = {nullptr};

// The attributes of one `replace` element, both taken verbatim: a replacement is a value
// for later expansion, not an expanded text.
struct SymbolReplacement {
  std::string symbol;
  std::string with;

  Result SetSymbol(const char* text) {
    symbol = text;
    return Result();
  }
  Result SetWith(const char* text) {
    with = text;
    return Result();
  }
};

}  // namespace

// Every element of the install script has a row in both tables, in the same order. Accept
// takes a tag and makes nothing.
Result FileListParser::StartElement(const char* name, const char** attributes) {
  using P = FileListParser;
  // Built on the first call and shared by every parser, which works because the rows hold only
  // member pointers and the parser is passed to Parse. The "if" and "else" rows do not test for
  // skipping: the condition stack must see nested tags inside a skipped branch too, or their end
  // tags would no longer pair up.
  static const ElementTable table(
      "if", &P::StartIf,
      "then", &P::Accept,
      "else", &P::StartElse,
      "replace", &P::CreateSymbol,
      "install", &P::CreateInstallOps,
      "multipass_install", &P::CreateOp<BeginInstall>,
      "pass", &P::CreateOp<OpenPass>,
      "disc", &P::CreateOp<RequestCD>,
      "base", &P::CreateOp<OpenBase>,
      "source", &P::CreateOp<OpenSourcePath>,
      "target", &P::CreateOp<OpenTargetPath>,
      "nonfatal", &P::CreateOp<BeginNonfatal>,
      "archive", &P::CreateOp<OpenArchive>,
      "repack_into", &P::CreateOp<OpenRepackTarget>,
      "repack", &P::CreateOp<RepackOp>,
      "create_folder", &P::CreateOp<CreateFolder>,
      "delete", &P::CreateOp<DeleteFile>,
      "must_exist", &P::CreateOp<MustExist>,
      "launch_on_shutdown", &P::CreateOp<LaunchOnShutdown>,
      "pad_install_size", &P::CreateOp<PadInstallSize>,
      "create_shortcut", &P::CreateOp<CreateShortcut>,
      "registry_key", &P::CreateOp<CreateRegistryKey>,
      "remove_registry_key", &P::CreateOp<RemoveRegistryKey>,
      "add_remove_programs", &P::CreateOp<CreateAddRemoveProgramsEntry>,
      "install_directx", &P::CreateOp<InstallDirectX>,
      "flunk", &P::CreateOp<FlunkOp>,
      "warn", &P::CreateOp<WarnOp>,
      "log", &P::CreateOp<LogOp>,
      "progress", &P::CreateOp<ProgressOp>,
      "create_uninstall_data", &P::CreateOp<CreateUninstallData>,
      "update_uninstall_data", &P::CreateOp<UpdateUninstallData>,
      "move", &P::SynthesizeMoveOp,
      "copy", &P::SynthesizeCopyOp,
      "extract", &P::SynthesizeCopyOp,
      nullptr);
  return table.Parse(*this, name, attributes);
}

Result FileListParser::EndElement(const char* name) {
  using P = FileListParser;
  // A start row that opens a scope needs its closing operation here. "pass" has none although it
  // makes OpenPass, so EndInstall is the only closing operation for "multipass_install" and its
  // passes.
  static const ElementTable table(
      "if", &P::EndIf,
      "then", &P::Accept,
      "else", &P::EndElse,
      "replace", &P::Accept,
      "install", &P::EndInstallElement,
      "multipass_install", &P::CreateOp<EndInstall>,
      "pass", &P::Accept,
      "disc", &P::CreateOp<CloseDisc>,
      "base", &P::CreateOp<CloseBase>,
      "source", &P::CreateOp<CloseSourcePath>,
      "target", &P::CreateOp<CloseTargetPath>,
      "nonfatal", &P::CreateOp<EndNonfatal>,
      "archive", &P::CreateOp<CloseArchive>,
      "repack_into", &P::CreateOp<CloseRepackTarget>,
      "repack", &P::Accept,
      "create_folder", &P::Accept,
      "delete", &P::Accept,
      "must_exist", &P::Accept,
      "launch_on_shutdown", &P::Accept,
      "pad_install_size", &P::Accept,
      "create_shortcut", &P::Accept,
      "registry_key", &P::Accept,
      "remove_registry_key", &P::Accept,
      "add_remove_programs", &P::Accept,
      "install_directx", &P::Accept,
      "flunk", &P::Accept,
      "warn", &P::Accept,
      "log", &P::Accept,
      "progress", &P::Accept,
      "create_uninstall_data", &P::Accept,
      "update_uninstall_data", &P::Accept,
      "move", &P::Accept,
      "copy", &P::Accept,
      "extract", &P::Accept,
      nullptr);
  return table.Parse(*this, name, kNoAttributes);
}

// While a deprecated element is being rewritten the reader has not moved on, so messages about its
// synthesized parts give the line of the tag in the script.
unsigned FileListParser::CurrentLine() const {
  return CurrentLineNumber();
}

// Serves tags that need no work but must still have a row, since a name without one is refused.
Result FileListParser::Accept(const char**) { return Result(); }

Result FileListParser::CreateSymbol(const char** attributes) {
  // Needed here because this handler bypasses CreateOp; otherwise a "replace" in the branch not
  // taken would still change the symbols.
  if (conditions_.IsSkipping()) return Result();
  static const AttributeParser<SymbolReplacement> parser("symbol", &SymbolReplacement::SetSymbol, "with",
                                                         &SymbolReplacement::SetWith, nullptr);
  SymbolReplacement replacement;
  const Result parsed = parser.ParseAll(replacement, attributes);
  if (parsed.IsError()) return parsed;
  // Only the symbol is required. An empty or absent "with" is accepted and sets the symbol to
  // empty text.
  if (replacement.symbol.empty()) {
    return Result(Result::ERROR,
                  FormatLocalized("A replace tag is missing its symbol. {ContactTechSupport} "
                                  "(FileListParser::CreateSymbol)") +
                      "\n");
  }
  // The current map only: the next load starts from the defaults again.
  gScriptSymbols.SetSymbol(replacement.symbol.c_str(), replacement.with.c_str());
  // Returned instead of a fresh Result so that anything milder than an ERROR from the attributes
  // still reaches the caller.
  return parsed;
}

// Shorthand for "multipass_install" holding a single "pass": both operations read the same
// attribute array, and OpenPass is attempted even when BeginInstall reported an error.
Result FileListParser::CreateInstallOps(const char** attributes) {
  Result kept = CreateOp<BeginInstall>(attributes);
  kept.Keep(CreateOp<OpenPass>(attributes));
  return kept;
}

// With "Win32" true this makes four operations in order: open the uninstall folder as target,
// update or create the record, close the target, end the install. Otherwise it makes only the
// last. Both the condition and the product symbol are read while the script loads, not when the
// operations run.
Result FileListParser::EndInstallElement(const char**) {
  Result kept;
  // The uninstall record of the other platform's installs; a script may still ask for
  // it through the "conditions" option.
  if (gConditions.IsTrue("Win32")) {
    const char* uninstallFolder[] = {"location", "uninstall", nullptr};
    const char* record[] = {"path", "Uninstall.xml", nullptr};
    kept.Keep(CreateOp<OpenTargetPath>(uninstallFolder));
    if (gProductSymbols.HasSymbol("BaseUninstallRegistryKey")) {
      kept.Keep(CreateOp<UpdateUninstallData>(record));
    } else {
      kept.Keep(CreateOp<CreateUninstallData>(record));
    }
    kept.Keep(CreateOp<CloseTargetPath>(kNoAttributes));
  }
  // Must come last, so that the record operations fall inside the install they belong to.
  kept.Keep(CreateOp<EndInstall>(kNoAttributes));
  return kept;
}

Result FileListParser::SynthesizeMoveOp(const char** attributes) {
  const Result warning = MoveDeprecation(static_cast<int>(CurrentLine()));
  // Leaving before RewriteMove means that an attribute it would refuse raises no ERROR in a
  // skipped branch.
  if (conditions_.IsSkipping()) return warning;
  return CreateRewritten(warning, RewriteMove(attributes));
}

Result FileListParser::SynthesizeCopyOp(const char** attributes) {
  const Result warning = CopyDeprecation(static_cast<int>(CurrentLine()));
  if (conditions_.IsSkipping()) return warning;
  return CreateRewritten(warning, RewriteCopy(attributes));
}

// For example, a "move" with optional="1" yields DeleteFile, OpenRepackTarget, BeginNonfatal,
// RepackOp, EndNonfatal and CloseRepackTarget, in that order; a "copy" yields only
// OpenRepackTarget, RepackOp and CloseRepackTarget.
Result FileListParser::CreateRewritten(Result kept, const ElementRewrite& rewrite) {
  if (rewrite.refusal.IsError()) return rewrite.refusal;
  for (const SynthesizedElement& element : rewrite.elements) {
    if (element.isEnd) {
      kept.Keep(EndElement(element.name));
    } else {
      // These pointers borrow strings owned by the rewrite, a temporary of the calling handler
      // that lasts until this method returns.
      std::vector<const char*> attributes = element.Array();
      kept.Keep(StartElement(element.name, attributes.data()));
    }
  }
  return kept;
}
