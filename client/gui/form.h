// The form: a column of labelled one-line fields with "   OK  " and
// " Annuler", and the multi-line text editor.
#pragma once

#include <cstdint>

#include "client/gui/fields.h"

// 1 when confirmed with every decimal field in range; 0 on Annuler, Esc or a
// close by the server. The fields are edited in place either way.
int16_t form_dialog(int16_t count, FIELD* fields);

// Edits lines x (width + 1) + 1 bytes of buffer; on OK the buffer holds the
// lines, each followed by a line feed. 1 on OK, 0 otherwise (no memory too).
int16_t text_editor(const char* title, int16_t lines, int16_t width, char* buffer);
