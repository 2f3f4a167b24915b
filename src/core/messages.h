// Every text the system shows its user as a message: the error messages, the banner and the
// prompts, the console's framed lines, the loader's and the collector's reports, the usage text.
#pragma once

// Each text is written once, here, and the code names it. The formats are constexpr character
// arrays handed straight to the printf family, so the compiler checks their arguments at every
// call. Building a message allocates no cells: a format is filled into a fixed buffer on the C++
// stack (kMessageBufferBytes of toplevel/errors.h) or printed straight to its stream.
// Whatever is raised through LispError is shown framed by kErrorFrameFormat.

namespace tarnwick {

// The error routines' formats: a builtin's own (combined) name, a symbol's print name, an
// interpreter routine's name, a descriptor with the system's text for an error number.
inline constexpr char kBuiltinArgErrorFormat[] = "error evaluating built in function [%s]";
inline constexpr char kUnboundAtomFormat[] = "unbound atom [%s]";
inline constexpr char kNoCatchFormat[] = "no catch for this tag [%s]";
inline constexpr char kInternalErrorFormat[] = "INTERNAL ERROR: in %s() (I suggest you quit)";
inline constexpr char kIoErrorFormat[] = "I-O error on [%d] %s";
inline constexpr char kSystemCallErrorFormat[] = "apply: %s";
inline constexpr char kUnknownSystemErrorFormat[] = "apply: system error #%d ?";
inline constexpr char kSyntaxErrorFormat[] = "syntax error: %s";

// Errors of the top level, the ports and err.
inline constexpr char kInterrupted[] = "Interrupted";
inline constexpr char kIoAfterClose[] = "I-O after close";
inline constexpr char kUserErr[] = "user err";

// Errors of the evaluator: binding a lambda list, prog locals, defun's parameters, caseq.
inline constexpr char kFormalNotSymbol[] = "a formal parameter is not type symbol";
inline constexpr char kActualsDisagreeWithFormals[] = "actual parameters don't agree with formals";
inline constexpr char kLocalNotSymbol[] = "a local was not of type symbol";
inline constexpr char kTNilParameter[] = "t|nil parameter";
inline constexpr char kCaseqNoMatchExpression[] = "caseq : no match exp given";
inline constexpr char kCaseqBadMatchBody[] = "caseq : bad match body";

// What the reader finds wrong, each raised through kSyntaxErrorFormat, and the read-macro error.
inline constexpr char kAtomPrintnameTooBig[] = "atom printname too big";
inline constexpr char kMetaNestingTooDeep[] = "meta [] nesting too deep";
inline constexpr char kBadSExpression[] = "bad S-expression";
inline constexpr char kMissingCloseAfterDottedPair[] = "missing ) after dotted pair";
inline constexpr char kIllegalNumber[] = "illegal fixnum|flonum";
inline constexpr char kReadMacroNotFound[] = "read macro expression not found";

// Errors of the symbol and array builtins.
inline constexpr char kAtomTooBig[] = "atom too big";
inline constexpr char kSubscriptsMissing[] = "array: subscript(s) missing";
inline constexpr char kWrongSubscriptCount[] = "array: too few/many subscripts provided";
inline constexpr char kSubscriptOutOfBounds[] = "array: subscript out of bounds";

// Errors of arithmetic: the floating-point trap, the math library's error classes.
inline constexpr char kDivideByZero[] = "divide by zero";
inline constexpr char kFloatingPointException[] = "floating point exception";
inline constexpr char kArgumentDomain[] = "argument domain";
inline constexpr char kArgumentSingularity[] = "argument singularity";
inline constexpr char kOverflowRange[] = "overflow range";
inline constexpr char kUnderflowRange[] = "underflow range";
inline constexpr char kTotalLossOfSignificance[] = "total loss of significance";
inline constexpr char kPartialLossOfSignificance[] = "partial loss of significance";
inline constexpr char kUnknownMathException[] = "unknown math exception occured";

// The storage spaces at their limits.
inline constexpr char kConsSpaceUpperLimit[] = "cons cell space upper limit reached";
inline constexpr char kNoMoreConsMemory[] = "no more memory for cons cells";
inline constexpr char kAlphaSpaceExhausted[] = "alpha cell space exhausted";
inline constexpr char kHeapSpaceExhausted[] = "heap space exhausted";

// A fatal abort before the interpreter runs, on the standard error, and its reasons.
inline constexpr char kFatalAbortFormat[] = "\b\b\b\b\b\bAbort: %s\n";
inline constexpr char kNotNearlyEnoughMemory[] = "not nearly enough memory";
inline constexpr char kNotEnoughMemoryToRun[] = "not enough memory to run";
inline constexpr char kBlockSizeWastesMemory[] =
    "BLOCKSIZE causes > 200 bytes wasted per block, retune it!\n";

// The console dialogue: the banner (also the version line), the prompts of the top level and
// of a break level, and the framed lines.
inline constexpr char kBanner[] = "TARNWICK V3.00\n";
inline constexpr char kTopPrompt[] = "-->";
inline constexpr char kBreakPrompt[] = "er>";
inline constexpr char kErrorFrameFormat[] = "--- %.*s ---\n";
inline constexpr char kCloseExpressionHeading[] = "--- a close S-expression is ---\n";
inline constexpr char kMarkStackPop[] = "--- Internal: Mark Stack Pop ---\n";
inline constexpr char kConsoleOutputClosed[] = "--- console output closed: ending ---\n";
inline constexpr char kCannotFindFileFormat[] = "--- can't find %s ---\n";
// The line editor's echo of a Ctrl-C that drops the line being typed.
inline constexpr char kInterruptEcho[] = "^C";

// The loader's reports, printed while $ldprint is true.
inline constexpr char kFileLoadedFormat[] = "--- [%s] loaded ---\n";
inline constexpr char kFileEmptyFormat[] = "-- [%s] empty --\n";

// The collector's statistics line, printed while $gcprint is true: the count of collections,
// then for each space the percentage in use of its size.
inline constexpr char kGcStatisticsFormat[] =
    "\n--- #gc=%d, cons=%d%% of %d, alpha=%d%% of %d, heap=%d%% of %d---\n";

// The stack-overflow line, in pieces: the opening, what the recovery did when the overflow
// struck inside a collection (first, second and later times), the closing.
inline constexpr char kStackOverflowOpening[] = "\n--- Stack OverFlow";
inline constexpr char kOverflowInCollector[] =
    " in gc, will restart the gc! (showstack not current)";
inline constexpr char kOverflowInCollectorPlea[] =
    "\nTHIS SHOULD NOT HAPPEN please forward following trace to developement!\n";
inline constexpr char kMarkStackUsageFormat[] = "--- mark stack usage = %d ---\n";
inline constexpr char kOverflowAgainRetrying[] =
    " again! Removing non global bindings and retrying!";
inline constexpr char kOverflowAgainCorrupt[] =
    " again! MEMORY CORRUPT! YOU MUST QUIT RIGHT NOW!\n";
inline constexpr char kStackOverflowClosing[] = " ---\n";

// The trace lines' labels, and showstack's lead of each held frame and mark of the inner form.
inline constexpr char kTraceEnterLabel[] = "<enter> ";
inline constexpr char kTraceExitLabel[] = "<EXIT>  ";
inline constexpr char kHeldFrameLead[] = "[] ";
inline constexpr char kInnerFormMarker[] = " <**>";

// Start-up refused for a TARNWICK_BLOCKS that is not a whole number in range.
inline constexpr char kBadBlockLimitFormat[] =
    "tarnwick: TARNWICK_BLOCKS must be a whole number from %d to %d, not \"%s\"\n";

// The answer to --help.
inline constexpr char kUsage[] =
    "usage: tarnwick [FILE]...\n"
    "Starts the TARNWICK Lisp interpreter: loads tarnwick.l (current directory, then\n"
    "LISP_LIB), then each FILE in order (FILE or FILE.l; a first line starting with #!\n"
    "is skipped), then reads forms from standard input at the prompt -->.\n"
    "Text is read as bytes: 128-254 are ordinary characters in names and strings, so\n"
    "UTF-8 text reads and prints whole; byte 255 ends the input.\n"
    "At a terminal, lines are edited with history, completion and bracketed paste\n"
    "(pasted text is inserted as it is, tabs included).\n"
    "(load 'common) loads the library of forms written in TARNWICK itself.\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the version line and exit\n"
    "\n"
    "Exit status: 0 after exit or at the end of the input; 1 when the input ends while\n"
    "an er> break level is open (an error that no later exit left); 2 when output could\n"
    "not be written at the end, or a setting is bad; 3 when the console's output pipe was closed; 4 when there\n"
    "is not enough memory to start.\n"
    "\n"
    "Environment: LISP_LIB (directories searched by load), TARNWICK_LIB (the library\n"
    "directory load tries last; empty turns it off; default " TARNWICK_LIBRARY_DIR "),\n"
    "TARNWICK_HISTORY (history file of the line editor; empty turns history off;\n"
    "default ~/.tarnwick_history), TARNWICK_BLOCKS (the most blocks each storage space\n"
    "may grow to, 75 to 135573; default 75, with 1584 cons cells, 880 atoms or 15840\n"
    "heap bytes per block; a bad value stops start-up with status 2).\n";

}  // namespace tarnwick
