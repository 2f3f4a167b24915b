// The four process-wide switches set by sstatus.
#pragma once

namespace tarnwick {

enum class Option : int { SmartSlash = 0, AutomaticReset = 1, ChainAtom = 2, IgnoreEof = 3 };

// 0 or 1; a number outside 0..3 is an internal error.
int GetOption(int number);
void SetOption(int number, int value);
inline bool OptionOn(Option o) { return GetOption(static_cast<int>(o)) != 0; }

}  // namespace tarnwick
