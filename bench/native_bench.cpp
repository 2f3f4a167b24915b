// Native floor for the call-heavy Lisp benchmarks: fib and tak written directly in C++
// with the same arguments as bench/tarnwick/fib.l and tak.l, timed and their calls counted.
//
// usage: native_bench [REPEATS]
// Each kernel runs REPEATS times (default 5) and the median time is reported, one line per
// kernel:  NAME result R calls C seconds S ns/call N
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFibArgument = 31;
constexpr int kTakX = 18;
constexpr int kTakY = 12;
constexpr int kTakZ = 6;
constexpr int kTakRepeats = 40;

// The arguments pass through volatiles so that the compiler cannot fold the calls away.
volatile int g_fib_argument = kFibArgument;
volatile int g_tak_x = kTakX;
volatile int g_tak_y = kTakY;
volatile int g_tak_z = kTakZ;

int64_t g_calls = 0;

__attribute__((noinline)) int32_t Fib(int32_t n) {
  if (n < 2) return n;
  return Fib(n - 1) + Fib(n - 2);
}

__attribute__((noinline)) int32_t Tak(int32_t x, int32_t y, int32_t z) {
  if (!(y < x)) return z;
  return Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), Tak(z - 1, x, y));
}

// Counting twins of the kernels: run once, outside the timed part.
int32_t FibCounted(int32_t n) {
  ++g_calls;
  if (n < 2) return n;
  return FibCounted(n - 1) + FibCounted(n - 2);
}

int32_t TakCounted(int32_t x, int32_t y, int32_t z) {
  ++g_calls;
  if (!(y < x)) return z;
  return TakCounted(TakCounted(x - 1, y, z), TakCounted(y - 1, z, x), TakCounted(z - 1, x, y));
}

int64_t RunFib() { return Fib(g_fib_argument); }

int64_t RunTak() {
  int64_t sum = 0;
  for (int i = 0; i < kTakRepeats; ++i) sum += Tak(g_tak_x, g_tak_y, g_tak_z);
  return sum;
}

// Runs the kernel `repeats` times and returns the median wall time in seconds.
double MedianSeconds(int64_t (*kernel)(), int repeats, int64_t& result) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    result = kernel();
    auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  size_t middle = times.size() / 2;
  return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

void Report(const char* name, int64_t result, int64_t calls, double seconds) {
  std::printf("%s result %lld calls %lld seconds %.6f ns/call %.2f\n", name,
              static_cast<long long>(result), static_cast<long long>(calls), seconds,
              seconds * 1e9 / static_cast<double>(calls));
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
  if (repeats < 1) repeats = 1;

  g_calls = 0;
  FibCounted(kFibArgument);
  int64_t fib_calls = g_calls;
  g_calls = 0;
  for (int i = 0; i < kTakRepeats; ++i) TakCounted(kTakX, kTakY, kTakZ);
  int64_t tak_calls = g_calls;

  int64_t result = 0;
  double seconds = MedianSeconds(RunFib, repeats, result);
  Report("fib", result, fib_calls, seconds);
  seconds = MedianSeconds(RunTak, repeats, result);
  Report("tak", result, tak_calls, seconds);
  return 0;
}
