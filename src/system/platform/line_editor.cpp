// The console line editor on GNU readline: a stdio stream whose reads take edited lines,
// the history file, completion of interned symbol names, and Ctrl-C clearing the line.
#include "system/platform/line_editor.h"

#include <poll.h>
#include <pthread.h>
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

#include "core/errors.h"
#include "core/messages.h"
#include "reader/reader.h"
#include "reader/scanner.h"
#include "reader/syntax_table.h"
#include "store/objects.h"
#include "store/roots.h"
#include "symbols/oblist.h"
#include "system/platform/history_file.h"

namespace tarnwick {

namespace {

// Entries kept in the history in memory.
constexpr int kHistoryEntries = 1000;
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

// The loop's form: from its prompt until the form has been read, lines typed belong to
// it. Once a line with text has been taken the form is under way: later lines continue
// its history entry, and Ctrl-C abandons the whole form.
bool g_reading_form = false;
bool g_form_under_way = false;
// The text of the form so far, and whether the history holds it as its last entry.
std::string g_form_text;
bool g_form_in_history = false;
// Set by Ctrl-C on a form under way; the reader takes it (LineEditorTakeAbandonedForm).
bool g_form_abandoned = false;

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

// True when the character at `end` of the line lies inside delimited text (a string or a
// barred name) opened on the line, by the scanner's classes: a delimiter opens the text
// and any delimiter closes it, an escape takes the next character, a comment runs on.
bool InsideDelimitedText(const char* line, int end) {
  bool inside = false;
  for (int i = 0; i < end && line[i] != '\0'; ++i) {
    const CharClass k = ClassOf(static_cast<unsigned char>(line[i]));
    if (k == CharClass::Escape) {
      if (line[i + 1] == '\0') break;
      ++i;
    } else if (k == CharClass::TextDelimiter) {
      inside = !inside;
    } else if (k == CharClass::CommentStart && !inside) {
      return false;
    }
  }
  return inside;
}

// Completion offers symbol names only, never file names. Inside a string or a barred name
// nothing follows the completed name, since the text goes on.
char** CompleteSymbol(const char* text, int start, int) {
  rl_attempted_completion_over = 1;
  if (InsideDelimitedText(rl_line_buffer, start)) rl_completion_append_character = '\0';
  return rl_completion_matches(text, NextSymbolCompletion);
}

// Drops the line being typed, with any edits to a recalled history line, and echoes ^C.
void DropTypedLine() {
  rl_free_line_state();
  rl_replace_line("", 1);
  rl_point = 0;
  rl_mark = 0;
  history_set_pos(history_length);
  std::fputs(kInterruptEcho, rl_outstream);
}

// Ctrl-C while a line is typed: the line is dropped, with any edits to a recalled
// history line, and an empty line is shown after the prompt on a fresh screen line.
void ClearLineAfterInterrupt() {
  DropTypedLine();
  rl_crlf();
  rl_on_new_line();
  rl_redisplay();
}

// True while Ctrl-C abandons the whole form rather than the line: the loop is reading its
// form, a line of it has been taken and no evaluation runs (a read macro's may read).
bool FormAbandonable() {
  return g_reading_form && g_form_under_way && g_eval_top == kEvalStackEmpty;
}

// Ctrl-C on a later line of a form: the line is dropped and accepted empty, and the reader
// is told to drop the form too; the loop then prompts afresh.
int AbandonForm() {
  DropTypedLine();
  g_form_abandoned = true;
  return '\n';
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
      // The press is spent on the line or the form: the reader must not raise
      // "Interrupted" for it.
      InterruptCount = g_interrupts_seen;
      if (FormAbandonable()) {
        key = AbandonForm();
        break;
      }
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

// True when the history's last entry is the text.
bool LastEntryIs(const std::string& text) {
  if (history_length == 0) return false;
  HIST_ENTRY* last = history_get(history_base + history_length - 1);
  return last != nullptr && text == last->line;
}

// Adds the text as a new entry, unless it repeats the last one; true when it was added.
bool AddEntry(const std::string& text) {
  if (LastEntryIs(text)) return false;
  add_history(text.c_str());
  if (!g_history_path.empty()) AppendHistoryEntry(g_history_path, text);
  return true;
}

// Records a line in the history and in the history file at once, so that a session that
// ends abruptly loses nothing. A line that continues the form under way extends that
// form's entry; otherwise a line is an entry of its own, except a blank one or a repeat
// of the last entry.
void RememberLine(const char* line) {
  if (g_reading_form && g_form_under_way) {
    g_form_text.append("\n").append(line);
    if (!g_form_in_history) {
      g_form_in_history = AddEntry(g_form_text);
      return;
    }
    HIST_ENTRY* replaced = replace_history_entry(history_length - 1, g_form_text.c_str(), nullptr);
    if (replaced != nullptr) free_history_entry(replaced);
    if (!g_history_path.empty()) ContinueHistoryEntry(g_history_path, line);
    return;
  }
  if (line[std::strspn(line, " \t")] == '\0') return;
  g_form_under_way = g_reading_form;
  g_form_text = line;
  g_form_in_history = AddEntry(g_form_text);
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
    // End the prompt's screen line, as the key that ends a line would have. With bracketed
    // paste on, the line reader ends it itself (from version 8.1).
#if RL_READLINE_VERSION < 0x0801
    if (prompted) std::fputs("\n", rl_outstream);
#endif
    std::fflush(rl_outstream);
    return false;
  }
  if (g_form_abandoned) {
    // The dropped line is no input; the empty line the reader takes is never used.
    line[0] = '\0';
  } else {
    RememberLine(line);
  }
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
  stifle_history(kHistoryEntries);
  if (g_history_path.empty()) return;
  // A file that cannot be written is still recalled from; nothing is added to it.
  if (!LoadHistoryFile(g_history_path)) g_history_path.clear();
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
  // A quote mark before a name is the quote read macro, not a string delimiter: no
  // closing quote follows a completed name.
  rl_basic_quote_characters = "";
  rl_initialize();
  // After the user's init file, so that these two always hold.
  rl_variable_bind("blink-matching-paren", "on");
  // Pasted text is inserted as it is: a tab in it is no completion key.
  rl_variable_bind("enable-bracketed-paste", "on");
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
  if (!g_active) return;
  g_prompt = prompt;
  g_reading_form = true;
  g_form_under_way = false;
}

void LineEditorFormRead() {
  g_reading_form = false;
  g_form_under_way = false;
}

bool LineEditorTakeAbandonedForm() {
  if (!g_form_abandoned) return false;
  g_form_abandoned = false;
  return true;
}

void LineEditorDiscardInput() {
  if (!g_active) return;
  g_pending.clear();
  g_pending_offset = 0;
  rl_clear_pending_input();
}

}  // namespace tarnwick
