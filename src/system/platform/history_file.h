// The line editor's history file. Each entry is written after a timestamp line ("#" and
// the seconds of its time), so that an entry of several lines, a form typed over several
// lines, comes back as one entry; the file never holds more than kHistoryFileLines lines.
// A file of one entry per line without timestamps, as older versions wrote, still reads.
#pragma once

#include <string>

namespace tarnwick {

// The most lines the history file holds, timestamp lines included.
constexpr int kHistoryFileLines = 1000;

// Puts the file's entries into the line reader's history, oldest first. A file without
// timestamps is rewritten in the timestamped form, and a file over its limit loses its
// oldest entries. A missing file is created empty; false when it cannot be.
bool LoadHistoryFile(const std::string& path);

// Appends a new entry (its text may hold newlines), first dropping the oldest entries of
// the file when it would grow past its limit.
void AppendHistoryEntry(const std::string& path, const std::string& text);

// Appends a line to the entry appended last, so that the entry continues with it.
void ContinueHistoryEntry(const std::string& path, const std::string& line);

}  // namespace tarnwick
