// Allocation benchmark: conses many millions of cells while keeping a small live set,
// and reports nanoseconds per cell including the collections it causes.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "toplevel/errors.h"

using namespace tarnwick;

int main(int argc, char** argv) {
  long cells = argc > 1 ? std::atol(argv[1]) : 20000000;
  int live_cells = argc > 2 ? std::atoi(argv[2]) : 2000;
  SetStackBudget(4 * 1024 * 1024);
  InitStorage();
  ClearOblist();
  InitConstantAtoms();

  // A ring of recent cells stays live; everything older becomes garbage.
  LispRef window = kNil;
  Protect guard(window);
  int length = 0;
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < cells; ++i) {
    window = Cons(kNil, window);
    if (++length == live_cells) {
      window = kNil;
      length = 0;
    }
  }
  auto stop = std::chrono::steady_clock::now();
  double ns = std::chrono::duration<double, std::nano>(stop - start).count();
  std::printf("cells %ld, live set %d, collections %d, cons space %d blocks: %.2f ns per cell\n", cells,
              live_cells, g_spaces.collections, g_spaces.last_cons_block + 1, ns / cells);
  return 0;
}
