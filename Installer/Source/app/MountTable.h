// The system's table of mounted file systems as /proc/self/mountinfo writes it, and the
// names of the device-label folder (/dev/disk/by-label); both are read as text here, so
// that they can be given from anywhere.
#pragma once

#include <string>
#include <vector>

struct MountEntry {
  std::string root;        // the folder of the file system that is mounted, "/" for all of it
  std::string mountPoint;  // where it is mounted
  std::string fileSystem;  // its type, e.g. "iso9660"
  std::string source;      // the device, e.g. "/dev/sr0"
};

// One entry per well-formed line, in the table's order; other lines are passed over. The
// octal escapes of the paths ("\040" for a space) are undone.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// A label as the device-label folder names it, with its "\x20"-style escapes undone.
std::string DecodeDeviceLabel(const std::string& name);
