// XMLParser: the engine's one way of reading XML, an event reader over expat. A subclass
// receives the document's elements and text as calls that return a Result; the load
// keeps the worst of them and of its own steps. A handler's ERROR does not stop the
// parse: the whole document is still delivered and the subclass decides what later
// elements mean.
//
//   MyParser parser;                       // one object per load
//   Result result = parser.LoadXMLFromFile("/path/InstallerFileList.xml");
//
// Files are fed to expat in chunks of kChunkSize bytes, so a large document costs one
// chunk of memory besides expat's own state. Entity expansion is bounded: a document
// that expands far beyond its own size is refused.
#pragma once

#include "base/Result.h"
#include "Packages/Vorkel/VFile.h"
#include "System/Types.h"
#include "tables/Expat.h"

class IOUnit;

class XMLParser {
 public:
  static constexpr u32 kChunkSize = 131072;

  // memory: expat's allocator; null for the C library's.
  explicit XMLParser(const XML_Memory_Handling_Suite* memory = nullptr);
  virtual ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  Result LoadXMLFromMemory(const char* data, int length);
  // A file on disk, either form.
  Result LoadXMLFromFile(const char* path);
  // A file inside an open archive.
  Result LoadXMLFromArchive(VFileArchiveHandle archive, const char* name);
  // A file of the installer's data in the internal archive, from the language subfolder
  // when the archive has it there (GetUnpackPath). With optional set, a file that the
  // archive does not hold is no failure: SUCCESS, and no handler is called.
  Result LoadXMLFromInstallArchive(VFileArchiveHandle archive, const char* name, bool optional);
  // The chunked load of the file forms. The unit is only read; name is for messages.
  Result InternalLoad(IOUnit* unit, const char* name);

 protected:
  virtual Result BeginDocument() = 0;
  // attributes: name, value, ..., null.
  virtual Result StartElement(const char* name, const char** attributes) = 0;
  // The text is not terminated.
  virtual Result CharacterData(const char* text, int length) = 0;
  virtual Result EndElement(const char* name) = 0;
  virtual Result EndDocument();

  // The line of the document that the parser is at, for the handlers' messages.
  unsigned CurrentLineNumber() const;

 private:
  // Where a chunked load reads from: an archive's or a test's unit, or a disk file.
  class ChunkSource {
   public:
    virtual ~ChunkSource() = default;
    virtual bool GetSize(u64* size) = 0;
    virtual bool Read(u64 offset, u32 count, void* buffer) = 0;
  };
  class UnitSource;
  class FileSource;

  Result LoadChunks(ChunkSource& source, const char* name);
  // Resets expat for a new document and calls BeginDocument; false when expat cannot
  // start one, with its error code in *failure.
  bool Prepare(XML_Error* failure);
  // The expat error of the current document; name null for a load from memory.
  Result ExpatError(XML_Error code, const char* name);
  Result Fail(const Result& failure);

  static void XMLCALL OnStartElement(void* self, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL OnEndElement(void* self, const XML_Char* name);
  static void XMLCALL OnCharacterData(void* self, const XML_Char* text, int length);

  Result worst_;
  XML_Parser parser_;
};
