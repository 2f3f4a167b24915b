// The console line editor: when both standard streams are terminals, console lines are read
// through an editing line reader with history, symbol completion and paren matching.
#pragma once

namespace tarnwick {

// Where the editor keeps its history: the environment variable TARNWICK_HISTORY names the
// file, an empty value turns history off, and unset means this file in the home directory.
constexpr char kHistoryVariable[] = "TARNWICK_HISTORY";
constexpr char kDefaultHistoryFile[] = ".tarnwick_history";

// Switches console input to the editor when standard input and standard output are both
// terminals and TERM names a terminal other than "dumb"; otherwise changes nothing. The
// editor then stands behind `stdin`, so every stdio read of the console goes through it.
// Call once, before the standard ports are made. True when the editor was switched on.
bool InitLineEditor();

// True once InitLineEditor has switched the editor on.
bool LineEditorActive();

// Tells the editor the prompt that the loop has just printed, so that the next line is
// read after it and redisplayed with it rather than printed a second time. The lines
// typed from then on make the loop's next form: one history entry, and Ctrl-C on any line
// after the first abandons the whole form.
void LineEditorPrompted(const char* prompt);

// Tells the editor that the loop has read its form: lines typed until the next prompt
// belong to the program the form runs.
void LineEditorFormRead();

// True once after Ctrl-C has abandoned the loop's form; the console reader then throws
// ConsoleFormAbandoned.
bool LineEditorTakeAbandonedForm();

// Drops console input that the editor has taken from the terminal but the reader has not
// yet consumed (the rest of the current line). Nothing when the editor is off.
void LineEditorDiscardInput();

}  // namespace tarnwick
