// The table-driven scanner: syntax classes, tokens, meta brackets and read macros.
#pragma once

namespace tarnwick {

// Clears the list depth, the pending close-parenthesis count and the meta-bracket state.
void ScanReset();
// True when the name reads back as the same symbol without bars.
bool ScanPlainName(const char* name);
// Copies src to dest with the printer's backslash escapes; dest needs 2 * strlen(src) + 1.
void ScanEscape(char* dest, const char* src);

}  // namespace tarnwick
