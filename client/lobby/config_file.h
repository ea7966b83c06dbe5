// KORVANE.CFG on disk: the settings record followed by the catalogue's rows.
#pragma once

#include <cstdint>

// Fills the record with the defaults and the catalogue with its built-in rows.
void config_defaults();
void config_load();
// 1 when KORVANE.CFG now holds the settings; on 0 the previous file is as it
// was and the player has been told.
int16_t config_save();
