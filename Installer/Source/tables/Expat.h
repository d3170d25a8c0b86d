// expat, as the engine uses it. The system's library is built with DTD support, which
// brings its limits on entity expansion; the declarations that set those limits are
// only visible with the macro, so every user of expat includes it through here.
#pragma once

#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>
