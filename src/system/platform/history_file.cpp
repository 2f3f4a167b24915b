// The line editor's history file: its entries read into the line reader's history, new
// entries and their continuation lines appended, and the file kept within its lines.
#include "system/platform/history_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

// The line reader's headers need <cstdio> first.
#include <readline/history.h>

namespace tarnwick {

namespace {

// One entry of the file: its timestamp line and the lines of its text.
struct FileEntry {
  std::string timestamp;
  std::vector<std::string> lines;
};

bool IsTimestampLine(const std::string& line) {
  return line.size() >= 2 && line[0] == '#' && std::isdigit(static_cast<unsigned char>(line[1]));
}

std::string TimestampNow() {
  char text[32];
  std::snprintf(text, sizeof text, "#%lld", static_cast<long long>(std::time(nullptr)));
  return text;
}

int LinesOf(const FileEntry& entry) { return 1 + static_cast<int>(entry.lines.size()); }

int NewlinesIn(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return lines;
  std::string line;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::fclose(file);
  return lines;
}

// The file's entries. When the file starts with a timestamp line, each timestamp line
// starts an entry and the lines after it are its text; otherwise (the older form) each
// line is an entry of its own.
std::vector<FileEntry> SplitEntries(const std::vector<std::string>& lines) {
  std::vector<FileEntry> entries;
  const bool timestamped = !lines.empty() && IsTimestampLine(lines.front());
  std::string pending_timestamp;
  for (const std::string& line : lines) {
    if (IsTimestampLine(line)) {
      if (timestamped) {
        entries.push_back({line, {}});
      } else {
        pending_timestamp = line;
      }
    } else if (timestamped) {
      entries.back().lines.push_back(line);
    } else {
      entries.push_back({pending_timestamp.empty() ? TimestampNow() : pending_timestamp, {line}});
      pending_timestamp.clear();
    }
  }
  std::erase_if(entries, [](const FileEntry& entry) { return entry.lines.empty(); });
  return entries;
}

// Rewrites the file with the newest entries that fit within `budget` lines.
void WriteNewestEntries(const std::string& path, const std::vector<FileEntry>& entries,
                        int budget) {
  std::size_t first = entries.size();
  for (int used = 0; first > 0 && used + LinesOf(entries[first - 1]) <= budget; --first) {
    used += LinesOf(entries[first - 1]);
  }
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return;
  for (std::size_t i = first; i < entries.size(); ++i) {
    std::fprintf(file, "%s\n", entries[i].timestamp.c_str());
    for (const std::string& line : entries[i].lines) std::fprintf(file, "%s\n", line.c_str());
  }
  std::fclose(file);
}

// Leaves room for `incoming` more lines within the limit, dropping the oldest entries when
// needed; a file in the older form is rewritten in the timestamped form, so that what is
// appended to it reads back as it was written.
void MakeRoom(const std::string& path, int incoming) {
  const std::vector<std::string> lines = ReadLines(path);
  const bool timestamped = lines.empty() || IsTimestampLine(lines.front());
  if (timestamped && static_cast<int>(lines.size()) + incoming <= kHistoryFileLines) return;
  WriteNewestEntries(path, SplitEntries(lines), kHistoryFileLines - incoming);
}

void AppendText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return;
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

}  // namespace

bool LoadHistoryFile(const std::string& path) {
  // Appending needs the file to exist.
  std::FILE* file = std::fopen(path.c_str(), "a");
  const bool writable = file != nullptr;
  if (writable) {
    std::fclose(file);
    MakeRoom(path, 0);
  }
  for (const FileEntry& entry : SplitEntries(ReadLines(path))) {
    std::string text = entry.lines.front();
    for (std::size_t i = 1; i < entry.lines.size(); ++i) text += "\n" + entry.lines[i];
    add_history(text.c_str());
    add_history_time(entry.timestamp.c_str());
  }
  return writable;
}

void AppendHistoryEntry(const std::string& path, const std::string& text) {
  MakeRoom(path, 2 + NewlinesIn(text));
  AppendText(path, TimestampNow() + "\n" + text + "\n");
}

void ContinueHistoryEntry(const std::string& path, const std::string& line) {
  MakeRoom(path, 1 + NewlinesIn(line));
  AppendText(path, line + "\n");
}

}  // namespace tarnwick
