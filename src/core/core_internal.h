// What the core host's own files share and nothing else sees: the open Core that
// the libretro callbacks work on (they carry no context of their own), the system
// folder they name to the core, and the registration of those callbacks.
#pragma once

#include "core/core.h"

// The open Core, or nullptr. core_open sets it before the module's first call,
// because a core may call back from inside retro_set_environment and retro_init.
extern Core* core_current;

// The absolute path of the working directory's "system" folder, as it was when
// the core was opened: where a sysop puts the files a core asks for.
const char* core_system_directory();

// Hands the six callbacks to the module, in the order the module expects them.
void core_register_callbacks(Core* core);
