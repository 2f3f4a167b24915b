// The S-expression reader: builds objects from the tokens of the scanner.
#pragma once

#include <cstdio>

#include "store/objects.h"

namespace tarnwick {

// The stream most recently read by the reader or a reading builtin.
extern std::FILE* CurrentInput;
// The code of the token most recently scanned; 0 is end of file.
extern int CurrentToken;

// Scans the next token from CurrentInput into CurrentToken and returns it.
int ScanNextToken();
// Builds the object that starts with CurrentToken. May collect.
LispRef ReadObject(LispRef port);

}  // namespace tarnwick
