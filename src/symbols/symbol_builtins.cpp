// The symbol and property-list builtins: get, putprop, remprop, plist, setplist, boundp,
// makunbound, copysymbol, gensym, concat, uconcat, implode, maknam and get_pname.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "lists/equality.h"
#include "lists/list_routines.h"
#include "printer/ports.h"
#include "printer/printer.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/properties.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

// Room for any name a builder accepts (at most 254 characters) and its NUL.
constexpr int kNameBufferBytes = 256;
// Longest gensym prefix; five or more digits follow it.
constexpr int kMaxGensymPrefix = 245;
// The builders' limits: the name length at which each reports "atom too big".
constexpr int kConcatLimit = 254;
constexpr int kUconcatLimit = 255;
constexpr int kImplodeLimit = 254;
constexpr int kMaknamLimit = 255;

// Shared by both forms of gensym; advanced for every name tried.
int32_t g_gensym_counter = 0;

LispRef RequireSymbol(LispRef x, const char* name) {
  if (!IsSymbol(x)) BuiltinArgError(name);
  return x;
}

// A copy of a text that may live in the heap, safe to hold across an allocation.
struct NameBuffer {
  char text[kNameBufferBytes];
  int length = 0;
  std::string_view view() const { return {text, static_cast<size_t>(length)}; }
};

// The text of TextOf(x) copied into buf, or the builtin's argument error.
void CopyTextOf(LispRef x, NameBuffer& buf, const char* name) {
  const char* text = TextOf(x);
  if (text == nullptr) BuiltinArgError(name);
  size_t length = std::strlen(text);
  if (length >= sizeof buf.text) length = sizeof buf.text - 1;  // texts are at most 251
  std::memcpy(buf.text, text, length);
  buf.text[length] = '\0';
  buf.length = static_cast<int>(length);
}

// The character implode and maknam take from an element: n for nil, the first character
// of a name or string, the character of a code. A NUL cannot be part of a print name, so
// code 0 and empty names give no character.
bool CharacterOf(LispRef x, char& c) {
  const char* text = nullptr;
  if (x == kNil) {
    text = "n";
  } else if (IsSymbol(x)) {
    text = AtomName(x);
  } else if (IsString(x)) {
    text = StringText(x);
  } else if (IsFixnum(x)) {
    int32_t code = FixnumValue(x);
    if (code < 1 || code > 255) return false;
    c = static_cast<char>(code);
    return true;
  }
  if (text == nullptr || text[0] == '\0') return false;
  c = text[0];
  return true;
}

// Appends the characters of the list's elements; "atom too big" once `limit` characters
// are stored. A dotted list is the argument error.
void CollectCharacters(LispRef list, NameBuffer& buf, int limit, const char* name) {
  for (; list != kNil; list = Cdr(list)) {
    char c = 0;
    if (!IsList(list) || !CharacterOf(Car(list), c)) BuiltinArgError(name);
    buf.text[buf.length++] = c;
    if (buf.length == limit) LispError(kAtomTooBig);
  }
}

// Joins the print-name texts of the arguments for uconcat, counting as it copies.
void JoinCountingCharacters(LispRef args, NameBuffer& buf) {
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    const char* text = PrintNameOf(Car(args));
    if (text == nullptr) BuiltinArgError("uconcat");
    for (; *text != '\0'; ++text) {
      buf.text[buf.length++] = *text;
      if (buf.length == kUconcatLimit) LispError(kAtomTooBig);
    }
  }
}

}  // namespace

// (get symbol indicator)
template <typename Args>
static LispRef BiGet(Args args) {
  RequireArgCount(args, 2, "get");
  return GetProperty(RequireSymbol(FirstArg(args), "get"), SecondArgOf(args));
}

// (putprop symbol value indicator)
template <typename Args>
static LispRef BiPutprop(Args args) {
  RequireArgCount(args, 3, "putprop");
  LispRef value = SecondArgOf(args);
  PutProperty(RequireSymbol(FirstArg(args), "putprop"), ThirdArgOf(args), value);
  return value;
}

// (remprop symbol indicator ...)
static LispRef BiRemprop(LispRef args) {
  if (!IsList(args) || !IsList(Cdr(args))) BuiltinArgError("remprop");
  LispRef symbol = RequireSymbol(Car(args), "remprop");
  LispRef indicator = SecondArgOf(args);
  if (indicator == kNil) BuiltinArgError("remprop");
  LispRef previous = kNil;
  for (LispRef cell = Atom(symbol).plist; IsList(cell); previous = cell, cell = Cdr(cell)) {
    PollInterrupt();
    LispRef pair = Car(cell);
    if (!IsList(pair) || !ObjEqual(Car(pair), indicator)) continue;
    if (previous == kNil) {
      SetAtomPlist(symbol, Cdr(cell));
    } else {
      SetCdr(previous, Cdr(cell));
    }
    return cell;
  }
  return kNil;
}

// (plist symbol)
static LispRef BiPlist(LispRef args) {
  RequireArgCount(args, 1, "plist");
  return ListCopyTop(Atom(RequireSymbol(Car(args), "plist")).plist);
}

// (setplist symbol list)
static LispRef BiSetplist(LispRef args) {
  RequireArgCount(args, 2, "setplist");
  SetAtomPlist(RequireSymbol(Car(args), "setplist"), SecondArgOf(args));
  return SecondArgOf(args);
}

// (boundp symbol)
static LispRef BiBoundp(LispRef args) {
  RequireArgCount(args, 1, "boundp");
  LispRef symbol = RequireSymbol(Car(args), "boundp");
  return AtomIsBound(symbol) ? Cons(kNil, AtomValue(symbol)) : kNil;
}

// (makunbound symbol)
static LispRef BiMakunbound(LispRef args) {
  RequireArgCount(args, 1, "makunbound");
  LispRef symbol = RequireSymbol(Car(args), "makunbound");
  LispRef cell = Atom(symbol).value;
  if (cell == kNil || !AtomHasFlag(symbol, kGlobalValueBit)) return kNil;
  // The global binding is the oldest cell; local bindings above it stay in place.
  LispRef previous = kNil;
  for (; Cdr(cell) != kNil; cell = Cdr(cell)) previous = cell;
  if (previous == kNil) {
    SetAtomValueChain(symbol, kNil);
  } else {
    SetCdr(previous, kNil);
  }
  SetAtomFlag(symbol, kGlobalValueBit, false);
  return g_atoms.t;
}

// (copysymbol symbol flag)
static LispRef BiCopysymbol(LispRef args) {
  RequireArgCount(args, 2, "copysymbol");
  LispRef symbol = RequireSymbol(Car(args), "copysymbol");
  bool share = SecondArgOf(args) != kNil;
  NameBuffer name;
  CopyTextOf(symbol, name, "copysymbol");
  Protect guard(symbol);
  LispRef copy = MakeUninternedAtom(name.view());
  if (copy == kNil || !share) return copy;
  SetAtomFunctionKind(copy, AtomFunctionKind(symbol));
  SetAtomFunction(copy, Atom(symbol).function);
  SetAtomPlist(copy, Atom(symbol).plist);
  SetAtomValueChain(copy, Atom(symbol).value);
  SetAtomFlag(copy, kGlobalValueBit, AtomHasFlag(symbol, kGlobalValueBit));
  return copy;
}

// (gensym [prefix])
static LispRef BiGensym(LispRef args) {
  NameBuffer prefix;
  if (args == kNil) {
    prefix.text[0] = 'g';
    prefix.text[1] = '\0';
    prefix.length = 1;
  } else {
    RequireArgCount(args, 1, "gensym");
    CopyTextOf(Car(args), prefix, "gensym");
    if (prefix.length > kMaxGensymPrefix) LispError(kAtomTooBig);
  }
  char name[kNameBufferBytes + 16];
  do {
    std::snprintf(name, sizeof name, "%s%05ld", prefix.text, static_cast<long>(g_gensym_counter));
    g_gensym_counter = static_cast<int32_t>(static_cast<uint32_t>(g_gensym_counter) + 1);
  } while (LookupAtom(name, true) != kNil || LookupAtom(name, false) != kNil);
  return MakeUninternedAtom(name);
}

// (concat x...)
static LispRef BiConcat(LispRef args) {
  if (args == kNil) return kNil;
  NameBuffer name;
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    const char* text = PrintNameOf(Car(args));
    if (text == nullptr) BuiltinArgError("concat");
    int length = static_cast<int>(std::strlen(text));
    if (name.length + length >= kConcatLimit) LispError(kAtomTooBig);
    std::memcpy(name.text + name.length, text, static_cast<size_t>(length));
    name.length += length;
  }
  return InternAtom(name.view());
}

// (uconcat x...)
static LispRef BiUconcat(LispRef args) {
  if (args == kNil) return kNil;
  NameBuffer name;
  JoinCountingCharacters(args, name);
  return MakeUninternedAtom(name.view());
}

// (implode list)
static LispRef BiImplode(LispRef args) {
  RequireArgCount(args, 1, "implode");
  if (!IsList(Car(args))) BuiltinArgError("implode");
  NameBuffer name;
  CollectCharacters(Car(args), name, kImplodeLimit, "implode");
  return InternAtom(name.view());
}

// (maknam list)
static LispRef BiMaknam(LispRef args) {
  RequireArgCount(args, 1, "maknam");
  LispRef list = Car(args);
  if (list == kNil) return kNil;
  if (!IsList(list)) BuiltinArgError("maknam");
  NameBuffer name;
  CollectCharacters(list, name, kMaknamLimit, "maknam");
  return MakeUninternedAtom(name.view());
}

// (get_pname x)
static LispRef BiGetPname(LispRef args) {
  RequireArgCount(args, 1, "get_pname");
  NameBuffer text;
  CopyTextOf(Car(args), text, "get_pname");
  return MakeString(text.view());
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"get", BuiltinKind::Evaluated, BiGet<LispRef>, BiGet<ArgVector>},
    {"putprop", BuiltinKind::Evaluated, BiPutprop<LispRef>, BiPutprop<ArgVector>},
    {"remprop", BuiltinKind::Evaluated, BiRemprop},
    {"plist", BuiltinKind::Evaluated, BiPlist},
    {"setplist", BuiltinKind::Evaluated, BiSetplist},
    {"boundp", BuiltinKind::Evaluated, BiBoundp},
    {"makunbound", BuiltinKind::Evaluated, BiMakunbound},
    {"copysymbol", BuiltinKind::Evaluated, BiCopysymbol},
    {"gensym", BuiltinKind::Evaluated, BiGensym},
    {"concat", BuiltinKind::Evaluated, BiConcat},
    {"uconcat", BuiltinKind::Evaluated, BiUconcat},
    {"implode", BuiltinKind::Evaluated, BiImplode},
    {"maknam", BuiltinKind::Evaluated, BiMaknam},
    {"get_pname", BuiltinKind::Evaluated, BiGetPname},
};

}  // namespace

const BuiltinRows kSymbolBuiltins = kRows;

}  // namespace tarnwick
