// SPDX-License-Identifier: GPL-2.0-or-later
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

// The core's options (core_options.cpp). SET_VARIABLES: replaces the declared
// options with vars (ended by a null key), each answer settled from the settings
// file; false, with none declared, when out of memory.
bool core_options_declare(const retro_variable* vars);
// GET_VARIABLE: sets var->value to the answer for var->key; false, with value
// nullptr, when the core declared no such key.
bool core_options_answer(retro_variable* var);
// One run-log line for each key in the settings file's section that the open core
// did not declare.
void core_options_report_unknown();
// Forgets the declared options.
void core_options_clear();
