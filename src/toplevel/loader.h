// Loading Lisp source files: the start-up file, command-line files, load and autoload.
#pragma once

namespace tarnwick {

// Longest path the loader opens, terminating NUL included; longer names are not found.
constexpr int kLoadPathBuffer = 512;

// Whether a search goes on to the installed library directory (lib/ of the source tree,
// or TARNWICK_LIB) after the load path has nothing of the name.
enum class LibrarySearch : int { Skip = 0, Fallback = 1 };

// Finds the file (name, name.l, then each LISP_LIB directory with both, then the library
// directory with both) and evaluates every expression in it without printing values. 1
// when a non-empty file was found and evaluated, 0 otherwise. An error abandons the file
// (its stream is closed) and passes on. May collect.
int LoadFile(const char* name);

// LoadFile for the start-up file, which is looked for on the load path only. May collect.
int LoadStartupFile(const char* name);

// LoadFile for a file named on the command line: a first line that starts with "#!" is
// skipped, so that the file can be run as a script. May collect.
int LoadCommandLineFile(const char* name);

}  // namespace tarnwick
