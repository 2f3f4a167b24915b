// Loading Lisp source files: the start-up file, command-line files, load and autoload.
#pragma once

namespace tarnwick {

// Longest path the loader opens, terminating NUL included; longer names are not found.
constexpr int kLoadPathBuffer = 512;

// Finds the file (name, name.l, then each LISP_LIB directory with both) and evaluates
// every expression in it without printing values. 1 when a non-empty file was found and
// evaluated, 0 otherwise. An error abandons the file (its stream is closed) and passes
// on. May collect.
int LoadFile(const char* name);

// LoadFile for a file named on the command line: a first line that starts with "#!" is
// skipped, so that the file can be run as a script. May collect.
int LoadCommandLineFile(const char* name);

}  // namespace tarnwick
