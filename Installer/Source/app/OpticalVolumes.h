// Mounted CD and DVD volumes: the ISO 9660 and UDF file systems of the system's mount
// table, each named by the label of its device. InstallerFindOpticalVolume
// (ShellServices.h) searches them; the disc request ejects a wrong disc with
// EjectOpticalVolume.
#pragma once

#include <string>
#include <vector>

struct OpticalVolume {
  std::string root;    // the mount point, slash form with a trailing '/'
  std::string name;    // the device's label; the mount folder's own name when no label is listed
  std::string device;  // what it is mounted from, e.g. "/dev/sr0"
};

// In the mount table's order. Only whole file systems count: a folder of a disc that is
// mounted somewhere else is not a disc.
std::vector<OpticalVolume> ListOpticalVolumes();

// Unmounts the disc mounted at root (either form, with or without a trailing separator)
// and ejects it from its drive. False when no optical volume is mounted there. A disc
// that cannot be unmounted or ejected (it is in use, or the user may not) stays where it
// is, and that is not an error: the caller goes on waiting for the right disc.
bool EjectOpticalVolume(const char* root);
// Every optical volume, in the table's order.
void EjectOpticalVolumes();
