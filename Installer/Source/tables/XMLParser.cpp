#include "tables/XMLParser.h"

#include <string>

#include "base/InstallerFile.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "base/VRKFile.h"
#include "Packages/IOUnit/IOUnit.h"
#include "tables/InstallerFiles.h"

namespace {

// Entity expansion: past the threshold of expanded bytes, a document may expand to at
// most this many times its own size. Real documents stay far below; the "billion
// laughs" kind is refused after a few MiB instead of exhausting memory. Set explicitly,
// so that a library built with other defaults protects just the same.
constexpr float kMaxEntityAmplification = 100.0f;
constexpr unsigned long long kEntityAmplificationThreshold = 8ull * 1024 * 1024;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

class XMLParser::UnitSource : public XMLParser::ChunkSource {
 public:
  explicit UnitSource(IOUnit* unit) : unit_(unit) {}
  bool GetSize(u64* size) override { return unit_ != nullptr && unit_->GetSize(size); }
  bool Read(u64 offset, u32 count, void* buffer) override { return unit_->Read(buffer, offset, count, nullptr); }

 private:
  IOUnit* unit_;
};

class XMLParser::FileSource : public XMLParser::ChunkSource {
 public:
  explicit FileSource(InstallerFile& file) : file_(file) {}
  // A file of 4 GiB or more is only a warning to InstallerFile; it cannot be read here.
  bool GetSize(u64* size) override {
    u32 size32 = 0;
    if (file_.GetFileSize(size32).severity != Result::SUCCESS) return false;
    *size = size32;
    return true;
  }
  bool Read(u64 offset, u32 count, void* buffer) override {
    return !file_.Read(static_cast<u32>(offset), count, buffer).IsError();
  }

 private:
  InstallerFile& file_;
};

XMLParser::XMLParser(const XML_Memory_Handling_Suite* memory)
    : parser_(XML_ParserCreate_MM(nullptr, memory, nullptr)) {}

XMLParser::~XMLParser() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
}

Result XMLParser::EndDocument() { return Result(); }

bool XMLParser::Prepare(XML_Error* failure) {
  *failure = XML_ERROR_NO_MEMORY;
  // The reset also puts expat's entity limits back to its defaults: they are set anew.
  if (parser_ == nullptr || !XML_ParserReset(parser_, nullptr)) return false;
  if (!XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxEntityAmplification) ||
      !XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kEntityAmplificationThreshold)) {
    *failure = XML_ERROR_FEATURE_REQUIRES_XML_DTD;
    return false;
  }
  // No external entity handler: nothing outside the document is ever read.
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(parser_, OnCharacterData);
  worst_.Keep(BeginDocument());
  return true;
}

Result XMLParser::ExpatError(XML_Error code, const char* name) {
  const unsigned line = parser_ != nullptr ? static_cast<unsigned>(XML_GetCurrentLineNumber(parser_)) : 0;
  if (name == nullptr) {
    return Fail(Result(Result::ERROR,
                       FormatLocalized("Expat: %s at line %u. {ContactTechSupport} (XMLParser::LoadXMLFromMemory)",
                                       XML_ErrorString(code), line)));
  }
  return Fail(Result(Result::ERROR,
                     FormatLocalized("Expat: %s at line %u of \"%s\". {ContactTechSupport} (XMLParser::InternalLoad)",
                                     XML_ErrorString(code), line, ToPosixPath(name).c_str())));
}

Result XMLParser::Fail(const Result& failure) {
  worst_.Keep(failure);
  return failure;
}

Result XMLParser::LoadXMLFromMemory(const char* data, int length) {
  XML_Error failure;
  if (!Prepare(&failure)) return ExpatError(failure, nullptr);
  if (XML_Parse(parser_, data, length, XML_TRUE) != XML_STATUS_OK)
    return ExpatError(XML_GetErrorCode(parser_), nullptr);
  worst_.Keep(EndDocument());
  return worst_;
}

Result XMLParser::LoadXMLFromFile(const char* path) {
  InstallerFile file;
  worst_.Keep(file.Open(path));
  if (worst_.IsError()) return worst_;
  FileSource source(file);
  return LoadChunks(source, path);
}

Result XMLParser::LoadXMLFromArchive(VFileArchiveHandle archive, const char* name) {
  VRKFile file;
  worst_.Keep(file.OpenFromArchive(name, archive));
  if (worst_.IsError()) return worst_;
  return InternalLoad(file.GetUnit(), name);
}

Result XMLParser::LoadXMLFromInstallArchive(VFileArchiveHandle archive, const char* name, bool optional) {
  const std::string path = GetUnpackPath(archive, name);
  // Only a table that is not there is optional; one that is there but cannot be opened
  // is a failure like any other.
  if (optional && !ArchiveHoldsFile(archive, path.c_str())) return Result();
  VRKFile file;
  worst_.Keep(file.OpenFromArchive(path.c_str(), archive));
  if (worst_.IsError()) return worst_;
  return InternalLoad(file.GetUnit(), path.c_str());
}

Result XMLParser::InternalLoad(IOUnit* unit, const char* name) {
  UnitSource source(unit);
  return LoadChunks(source, name);
}

Result XMLParser::LoadChunks(ChunkSource& source, const char* name) {
  const std::string posixName = ToPosixPath(Text(name));
  u64 size = 0;
  if (!source.GetSize(&size)) {
    return Fail(Result(Result::ERROR,
                       FormatLocalized("{Error%dGettingSizeOf%s} (XMLParser::InternalLoad)", 0, posixName.c_str())));
  }
  XML_Error failure;
  if (!Prepare(&failure)) return ExpatError(failure, Text(name));

  for (u64 offset = 0;; offset += kChunkSize) {
    const u64 remaining = size - offset;
    const bool final = remaining <= kChunkSize;
    const u32 count = final ? static_cast<u32>(remaining) : kChunkSize;
    XML_Status status;
    if (count == 0) {
      // Only an empty file: expat's buffer may not exist yet, and needs none.
      status = XML_Parse(parser_, nullptr, 0, XML_TRUE);
    } else {
      void* buffer = XML_GetBuffer(parser_, static_cast<int>(count));
      if (buffer == nullptr) return ExpatError(XML_GetErrorCode(parser_), Text(name));
      if (!source.Read(offset, count, buffer)) {
        return Fail(
            Result(Result::ERROR,
                   FormatLocalized("{MediaError%dReading%sonDisk%s} {ContactTechSupport} (XMLParser::InternalLoad)", 0,
                                   posixName.c_str(), GetPathVolumePrefix(Text(name)).c_str())));
      }
      status = XML_ParseBuffer(parser_, static_cast<int>(count), final ? XML_TRUE : XML_FALSE);
    }
    if (status != XML_STATUS_OK) return ExpatError(XML_GetErrorCode(parser_), Text(name));
    if (final) break;
  }
  worst_.Keep(EndDocument());
  return worst_;
}

void XMLCALL XMLParser::OnStartElement(void* self, const XML_Char* name, const XML_Char** attributes) {
  auto* parser = static_cast<XMLParser*>(self);
  parser->worst_.Keep(parser->StartElement(name, attributes));
}

void XMLCALL XMLParser::OnEndElement(void* self, const XML_Char* name) {
  auto* parser = static_cast<XMLParser*>(self);
  parser->worst_.Keep(parser->EndElement(name));
}

void XMLCALL XMLParser::OnCharacterData(void* self, const XML_Char* text, int length) {
  auto* parser = static_cast<XMLParser*>(self);
  parser->worst_.Keep(parser->CharacterData(text, length));
}

unsigned XMLParser::CurrentLineNumber() const {
  return parser_ != nullptr ? static_cast<unsigned>(XML_GetCurrentLineNumber(parser_)) : 0;
}
