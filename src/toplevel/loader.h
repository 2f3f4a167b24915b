// Loading Lisp source files: the start-up file, command-line files, load and autoload.
#pragma once

namespace tarnwick {

// 1 when a non-empty file was found and evaluated, 0 otherwise. May collect.
int LoadFile(const char* name);

}  // namespace tarnwick
