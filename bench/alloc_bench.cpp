// Allocation benchmark: conses many millions of cells while keeping a small live set, and
// reports nanoseconds per cell including the collections it causes; then times single
// collections over live sets of a few shapes (best of several runs, so that a noisy
// machine shows the floor).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "printer/ports.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

using namespace tarnwick;

namespace {

using Clock = std::chrono::steady_clock;

double NanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// A ring of recent cells stays live; everything older becomes garbage.
void TimeConsing(long cells, int live_cells) {
  LispRef window = kNil;
  Protect guard(window);
  int length = 0;
  int32_t collections = g_spaces.collections;
  auto start = Clock::now();
  for (long i = 0; i < cells; ++i) {
    window = Cons(kNil, window);
    if (++length == live_cells) {
      window = kNil;
      length = 0;
    }
  }
  double ns = NanosecondsSince(start);
  std::printf("cells %ld, live set %d, collections %d, cons space %d blocks: %.2f ns per cell\n", cells,
              live_cells, g_spaces.collections - collections, g_spaces.last_cons_block + 1, ns / cells);
}

// A list of n fixnums.
LispRef NumberList(int n) {
  LispRef list = kNil;
  Protect guard(list);
  for (int i = 0; i < n; ++i) list = Cons(MakeFixnum(i), list);
  return list;
}

// n lists of `width` fixnums each, in one list.
LispRef ListOfLists(int n, int width) {
  LispRef all = kNil;
  LispRef row = kNil;
  Protect guard(all, row);
  for (int i = 0; i < n; ++i) {
    row = NumberList(width);
    all = Cons(row, all);
  }
  return all;
}

// The best time of one collection over the live set `live` (protected while it runs).
void TimeCollections(const char* shape, LispRef live) {
  Protect guard(live);
  CollectGarbage();
  double best = 1e30;
  for (int i = 0; i < 200; ++i) {
    auto start = Clock::now();
    CollectGarbage();
    best = std::min(best, NanosecondsSince(start));
  }
  std::printf("collection with %-28s cons space %2d blocks: %8.0f ns\n", shape, g_spaces.last_cons_block + 1,
              best);
}

}  // namespace

int main(int argc, char** argv) {
  long cells = argc > 1 ? std::atol(argv[1]) : 20000000;
  int live_cells = argc > 2 ? std::atoi(argv[2]) : 2000;
  // The live ring must be at least one cell and must fit the cons space with room to spare,
  // or consing would end in "cons cell space upper limit reached".
  if (cells < 1 || live_cells < 1 || live_cells > 50000) {
    std::fprintf(stderr, "usage: alloc_bench [CELLS >= 1] [LIVE 1..50000]\n");
    return 2;
  }
  SetStackBudget(4 * 1024 * 1024);
  InitStorage();
  ClearOblist();
  InitConstantAtoms();
  InitStandardPorts();
  RegisterBuiltins();  // an oblist of the interpreter's own size

  TimeConsing(cells, live_cells);
  TimeCollections("no live data,", kNil);
  TimeCollections("a 2,000-cell list,", NumberList(1000));
  TimeCollections("40,000 cells in short lists,", ListOfLists(2000, 10));
  return 0;
}
