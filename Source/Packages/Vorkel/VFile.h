// The archive library's interface: C-style functions over two kinds of handle, an
// archive handle for an open archive, folder archive or view, and a file handle (a
// stream unit, released with IOUnit::Release) for an open file. A failing function
// sets the process-wide last error (VFileGetLastError) and, for most failures, pushes a
// text onto the calling thread's error stack.
#pragma once

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/Vorkel/VFileError.h"
#include "Packages/compression/Compression.h"
#include "System/Types.h"

using VFileArchiveHandle = struct VFileArchiveOpaque*;
using VFileFileHandle = IOUnit*;

// VFileCompressionEntry: {method mask, level}, shared with the compression front end.

// Open flags.
constexpr u32 VFILE_OPEN_HEADER_AT_START = 8;
constexpr u32 VFILE_OPEN_WRITABLE = 16;

// Find and open-file flags.
constexpr u32 VFILE_FIND_DISK_PATH = 1;
constexpr u32 VFILE_FIND_DISK_BASENAME = 2;
constexpr u32 VFILE_OPEN_DISK_WRITABLE = 4;
constexpr u32 VFILE_FIND_DISK_ONLY = 8;
constexpr u32 VFILE_FIND_INTERNAL = 16;

// Create-file flags (the block flags VFILE_BLOCK_COMPRESSED and VFILE_BLOCK_SINGLE_UNIT
// may be given as well).
constexpr u32 VFILE_CREATE_REPLACE = 1;
constexpr u32 VFILE_CREATE_ON_DISK = 2;

// Checksum flags.
constexpr u32 VFILE_CHECKSUM_CRC32 = 1;
constexpr u32 VFILE_CHECKSUM_MD5 = 4;

// Enumerator flags and results.
constexpr u32 VFILE_ENUM_RECURSIVE = 1;
constexpr u32 VFILE_ENUM_FILES = 2;
constexpr u32 VFILE_ENUM_DIRECTORIES = 4;
constexpr u32 VFILE_ENUM_DELETE_MARKERS = 8;
constexpr u32 VFILE_ENTRY_END = 0;
constexpr u32 VFILE_ENTRY_END_INCOMPLETE = 1;
constexpr u32 VFILE_ENTRY_FILE = 2;
constexpr u32 VFILE_ENTRY_DIRECTORY = 3;
constexpr u32 VFILE_ENTRY_DELETE_MARKER = 4;
constexpr u32 VFILE_ENTRY_NAME_TOO_LONG = 6;

// Find results.
constexpr u32 VFILE_FOUND_NONE = 0;
constexpr u32 VFILE_FOUND_IN_ARCHIVE = 1;
constexpr u32 VFILE_FOUND_IN_FOLDER = 2;
constexpr u32 VFILE_FOUND_ON_DISK = 3;
constexpr u32 VFILE_FOUND_DELETE_MARKER = 4;

// Authentication results.
constexpr u32 VFILE_AUTH_UNCHECKED = 0;
constexpr u32 VFILE_AUTH_FAILED = 1;
constexpr u32 VFILE_AUTH_STRONG = 5;

// Paths and names of the library: at most 259 characters and the terminator.
constexpr u32 VFILE_MAX_PATH = 260;

bool VFileSetBasePath(const char* path);

bool VFileOpenArchive(const char* path, i32 priority, u32 openFlags, VFileArchiveHandle* archive);
// Takes a reference of its own to the unit; the caller keeps its own.
bool VFileOpenArchiveIOUnit(IOUnit* unit, const char* name, i32 priority, u32 openFlags,
                            VFileArchiveHandle* archive);
bool VFileCreateArchiveIOUnit(IOUnit* unit, const char* name, i32 priority, u32 userDataSize,
                              VFileArchiveHandle* archive);
bool VFileOpenArchiveView(VFileArchiveHandle parent, const char* subPath, i32 priority, VFileArchiveHandle* archive);
bool VFileCloseArchive(VFileArchiveHandle archive);
bool VFileFlushArchive(VFileArchiveHandle archive);

bool VFileGetArchivePriority(VFileArchiveHandle archive, i32* priority);
bool VFileGetArchiveName(VFileArchiveHandle archive, char* buffer, u32 size);
bool VFileSetArchiveUserData(VFileArchiveHandle archive, void* userData);
void* VFileGetArchiveUserData(VFileArchiveHandle archive);
bool VFileHasArchiveIOUnit(VFileArchiveHandle archive, bool* packed);
// The archive's unit, without a new reference.
bool VFileGetArchiveIOUnit(VFileArchiveHandle archive, IOUnit** unit);
bool VFileSetCompressionMethods(VFileArchiveHandle archive, u32 count, const VFileCompressionEntry* entries);
bool VFileSetChecksumFlags(VFileArchiveHandle archive, u32 flags);
bool VFileGetChecksumFlags(VFileArchiveHandle archive, u32* flags);
// 0 gives the first archive in registry order; 0 at the end or for an unknown handle.
VFileArchiveHandle VFileGetNextArchive(VFileArchiveHandle archive);

u32 VFileGetLastError();

// Where a name is found: VFILE_FOUND_NONE, _IN_ARCHIVE, _IN_FOLDER or _ON_DISK; a delete
// marker answers VFILE_FOUND_NONE. foundArchive receives the archive searched.
u32 VFileFindFile(VFileArchiveHandle archive, const char* name, u32 findFlags, VFileArchiveHandle* foundArchive);
// Opens a file for reading: 0 (the last error says why), 1 a stored file, 2 a disk file.
u32 VFileOpenFileEx(VFileArchiveHandle archive, const char* name, u32 findFlags, VFileFileHandle* file);
// Reads at the file's position and advances it; fewer bytes than asked sets
// VFILE_ERROR_END_OF_FILE and still succeeds.
bool VFileReadFile(VFileFileHandle file, void* buffer, u32 count, u32* read);
// A whole file in a new buffer (freed with free) followed by extraBytes zero bytes.
bool VFileLoadFile(VFileArchiveHandle archive, const char* name, void** buffer, u32* size, u32 extraBytes,
                   u32 findFlags);

// 0xFFFFFFFF when the handle is not a file of the library.
u32 VFileGetFileCompressedSize(VFileFileHandle file);
// Absolute position of the stored bytes in the archive's unit; 0 for disk files.
u64 VFileGetFileOffset(VFileFileHandle file);
