#include "System/GlobalUse/CoreStartup.h"

#include <cstdlib>
#include <ctime>

#include "System/GlobalUse/CoreModules.h"
#include "System/Memory/Memory.h"

namespace {

struct CoreStartup {
  CoreStartup() : modules(GlobalUse::Registry()) {
    Memory::InstallNewHandler();
    // Its only reader is the stream units' fault injection.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
  }
  const CoreModules modules;
};

// Constructed before, and so destroyed after, every static object of default priority:
// operator new obeys the never-null rule in their constructors, and the modules outlive
// all of their users among them.
[[gnu::init_priority(101)]] const CoreStartup coreStartup;

}  // namespace

extern "C" void QuorvaneCoreStartup() {}
