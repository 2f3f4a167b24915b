// The console line editor on GNU readline: a stdio stream whose reads take edited lines,
// the history file, completion of interned symbol names, and Ctrl-C clearing the line.
#include "system/platform/line_editor.h"

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The line reader's headers need <cstdio> first.
#include <readline/history.h>
#include <readline/readline.h>

#include "reader/reader.h"
#include "reader/scanner.h"
#include "store/objects.h"
#include "symbols/oblist.h"
#include "toplevel/errors.h"

namespace tarnwick {

namespace {

// Lines kept in the history, in memory and in the file.
constexpr int kHistoryLines = 1000;
// Characters that end a symbol name for completion: whitespace, parens and brackets,
// the text delimiters, the quote read macro, the comment start and the comma.
constexpr char kWordBreaks[] = " \t\n()[]\"|';,";

bool g_active = false;
// The terminal's own stream; the line reader reads its descriptor directly.
std::FILE* g_terminal_input = nullptr;
// The prompt the loop printed last, owed to the next line read; empty once used.
std::string g_prompt;
// The line handed out by the editor and the part of it the stdio buffer has not taken.
std::string g_pending;
std::size_t g_pending_offset = 0;
// The history file, empty when history is off.
std::string g_history_path;
// The interrupt count when the line reader started; a change means Ctrl-C was pressed.
int g_interrupts_seen = 0;

// Copies the name into the reader's own malloc'd string.
char* DuplicateName(const char* name) {
  std::size_t length = std::strlen(name) + 1;
  char* copy = static_cast<char*>(std::malloc(length));
  if (copy != nullptr) std::memcpy(copy, name, length);
  return copy;
}

// The completion generator: every interned atom whose name starts with the text and
// reads back without bars. No Lisp object is allocated while the oblist is walked.
char* NextSymbolCompletion(const char* text, int state) {
  static std::string prefix;
  static int bucket = 0;
  static LispRef chain = kNil;
  if (state == 0) {
    prefix = text;
    bucket = 0;
    chain = g_oblist[0];
  }
  for (;;) {
    while (chain == kNil) {
      if (++bucket >= kOblistBuckets) return nullptr;
      chain = g_oblist[bucket];
    }
    LispRef atom = Car(chain);
    chain = Cdr(chain);
    if (!IsSymbol(atom) || !AtomHasFlag(atom, kInternedBit)) continue;
    const char* name = AtomName(atom);
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    if (!ScanPlainName(name)) continue;
    return DuplicateName(name);
  }
}

// Completion offers symbol names only, never file names.
char** CompleteSymbol(const char* text, int, int) {
  rl_attempted_completion_over = 1;
  return rl_completion_matches(text, NextSymbolCompletion);
}

// Ctrl-C while a line is typed: the line is dropped, with any edits to a recalled
// history line, and an empty line is shown after the prompt on a fresh screen line.
void ClearLineAfterInterrupt() {
  rl_free_line_state();
  rl_replace_line("", 1);
  rl_point = 0;
  rl_mark = 0;
  history_set_pos(history_length);
  std::fputs("^C", rl_outstream);
  rl_crlf();
  rl_on_new_line();
  rl_redisplay();
}

// Reads one key from the terminal for the line reader. The interrupt handler only counts
// and lets blocking reads resume, so the wait is a ppoll, which a signal always cuts
// short; SIGINT stays blocked except inside ppoll, so a press is never missed between
// the check of the count and the wait.
int ReadKey(std::FILE* input) {
  const int descriptor = fileno(input);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t outside;
  pthread_sigmask(SIG_BLOCK, &interrupt, &outside);
  sigset_t waiting = outside;
  sigdelset(&waiting, SIGINT);
  int key = EOF;
  for (;;) {
    if (InterruptCount != g_interrupts_seen) {
      // The press is spent on the line: the reader must not raise "Interrupted" for it.
      InterruptCount = g_interrupts_seen;
      ClearLineAfterInterrupt();
      continue;
    }
    pollfd ready = {descriptor, POLLIN, 0};
    const int polled = ppoll(&ready, 1, nullptr, &waiting);
    if (polled < 0) {
      if (errno != EINTR) break;
      // A window-size change is handled by the line reader's own handler.
      rl_check_signals();
      continue;
    }
    unsigned char byte = 0;
    const ssize_t got = read(descriptor, &byte, 1);
    if (got == 1) {
      key = byte;
      break;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;
  }
  pthread_sigmask(SIG_SETMASK, &outside, nullptr);
  return key;
}

// Records a line in the history and appends it to the history file, so that a session
// that ends abruptly loses nothing. Blank lines and repeats of the last line are skipped.
void RememberLine(const char* line) {
  if (line[std::strspn(line, " \t")] == '\0') return;
  if (history_length > 0) {
    HIST_ENTRY* last = history_get(history_base + history_length - 1);
    if (last != nullptr && std::strcmp(last->line, line) == 0) return;
  }
  add_history(line);
  if (!g_history_path.empty()) append_history(1, g_history_path.c_str());
}

// Takes the next line from the editor into g_pending, after the owed prompt. False at end
// of input (Ctrl-D at an empty line).
bool TakeLine() {
  std::fflush(stdout);
  const bool prompted = !g_prompt.empty();
  std::string prompt;
  prompt.swap(g_prompt);
  rl_already_prompted = prompted ? 1 : 0;
  g_interrupts_seen = InterruptCount;
  char* line = readline(prompt.c_str());
  if (line == nullptr) {
    // End the prompt's screen line, as the key that ends a line would have.
    if (prompted) std::fputs("\n", rl_outstream);
    std::fflush(rl_outstream);
    return false;
  }
  RememberLine(line);
  g_pending.assign(line);
  g_pending.push_back('\n');
  g_pending_offset = 0;
  std::free(line);
  return true;
}

// The read function of the console stream: hands out the pending line, reading a new one
// when it is used up; 0 means end of input, as a terminal's read would report.
ssize_t ReadConsole(void*, char* buffer, size_t size) {
  const int saved_errno = errno;
  if (g_pending_offset >= g_pending.size() && !TakeLine()) {
    errno = saved_errno;
    return 0;
  }
  std::size_t count = std::min(size, g_pending.size() - g_pending_offset);
  std::memcpy(buffer, g_pending.data() + g_pending_offset, count);
  g_pending_offset += count;
  // The line reader's terminal calls may leave errno set; no builtin may see that.
  errno = saved_errno;
  return static_cast<ssize_t>(count);
}

// The history file named by TARNWICK_HISTORY, else the default one in the home directory;
// empty when history is off or there is no home directory.
std::string HistoryPath() {
  const char* chosen = std::getenv(kHistoryVariable);
  if (chosen != nullptr) return chosen;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return "";
  std::string path = home;
  if (path.back() != '/') path.push_back('/');
  return path + kDefaultHistoryFile;
}

void LoadHistory() {
  g_history_path = HistoryPath();
  using_history();
  stifle_history(kHistoryLines);
  if (g_history_path.empty()) return;
  struct stat status;
  if (stat(g_history_path.c_str(), &status) != 0) {
    // Appending needs the file to exist; a path that cannot be created turns history off.
    if (write_history(g_history_path.c_str()) != 0) g_history_path.clear();
    return;
  }
  read_history(g_history_path.c_str());
  history_truncate_file(g_history_path.c_str(), kHistoryLines);
}

void ConfigureLineReader() {
  rl_readline_name = "tarnwick";
  rl_instream = g_terminal_input;
  rl_outstream = stdout;
  // The environment belongs to the Lisp program (getenv, exec): the reader must not add
  // LINES and COLUMNS to it.
  rl_change_environment = 0;
  // SIGINT keeps its counting handler; ReadKey notices the count change instead.
  rl_catch_signals = 0;
  rl_getc_function = ReadKey;
  rl_attempted_completion_function = CompleteSymbol;
  rl_basic_word_break_characters = kWordBreaks;
  rl_initialize();
  // After the user's init file, so that these two always hold.
  rl_variable_bind("blink-matching-paren", "on");
  rl_variable_bind("enable-bracketed-paste", "off");
}

// Opens the console stream on the editor and puts it in place of `stdin`.
bool ReplaceStandardInput() {
  cookie_io_functions_t functions = {};
  functions.read = ReadConsole;
  std::FILE* console = fopencookie(nullptr, "r", functions);
  if (console == nullptr) return false;
  // fileno(stdin) still names the terminal: the console port prints it and the typed-ahead
  // checks test it.
  console->_fileno = STDIN_FILENO;
  g_terminal_input = stdin;
  stdin = console;
  CurrentInput = console;
  return true;
}

bool TerminalWanted() {
  const int saved_errno = errno;
  const bool terminals = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
  errno = saved_errno;
  if (!terminals) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

bool InitLineEditor() {
  if (g_active || !TerminalWanted()) return false;
  const int saved_errno = errno;
  if (ReplaceStandardInput()) {
    ConfigureLineReader();
    LoadHistory();
    g_active = true;
  }
  errno = saved_errno;
  return g_active;
}

bool LineEditorActive() { return g_active; }

void LineEditorPrompted(const char* prompt) {
  if (g_active) g_prompt = prompt;
}

void LineEditorDiscardInput() {
  if (!g_active) return;
  g_pending.clear();
  g_pending_offset = 0;
  rl_clear_pending_input();
}

}  // namespace tarnwick
