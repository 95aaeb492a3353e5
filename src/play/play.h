// One game, from loading the core to saving on the way out.
#pragma once

void play(const char* file_name);
