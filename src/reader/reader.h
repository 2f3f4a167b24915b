// The S-expression reader: builds objects from the tokens of the scanner.
// A caller that reads many objects in a row sets CurrentInput to its stream, calls
// ScanNextToken, stops at end of file and otherwise calls ReadObject with its port.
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
// Reads one object from the port, or returns eof_value when the port has nothing left;
// "I-O after close" for a closed port, "I-O error on [%d] %s" after a stream error.
// May collect.
LispRef ReadFromPort(LispRef port, LispRef eof_value);
// Builds the object that starts with CurrentToken, reading the rest from the port. May
// collect.
LispRef ReadObject(LispRef port);
// Reads the elements of a list whose open paren has just been consumed. May collect.
LispRef ReadList(LispRef port);
// Runs the read macro whose character is text[0]: the built-in quote, or the form stored by
// setsyntax, evaluated with |$[macroreadport]$| bound to the port. May collect.
LispRef ReadMacro(LispRef port, const char* text);
// The symbol, number or string of the current token; nil for any other token. May
// collect.
LispRef TokenAtom();
// The fixnum or flonum written in text; the syntax error "illegal fixnum|flonum" unless the
// whole text is one decimal floating-point number. May collect.
LispRef ParseNumber(const char* text);
// True when the value is a whole number in -2147483647..2147483647.
bool IsFixnumValued(double value);

}  // namespace tarnwick
