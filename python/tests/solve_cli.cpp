// Runs the C++ entry on one problem read from stdin and prints its candidates exactly.
//   stdin:  X (18 values, point after point), u (12 values), r0
//   stdout: n, then one line per candidate: v, w, t, C (12 values, hexadecimal floats)
#include <cstdio>
#include <initializer_list>

#include "dorvak/dorvak.h"

int main() {
  double in[31];
  for (double& x : in)
    if (std::scanf("%la", &x) != 1) return 2;
  double C[60], t[60], v[60], w[60];
  const int n = dorvak<double>(in, in + 18, in[30], C, t, v, w);
  std::printf("%d\n", n);
  for (int k = 0; k < n; ++k) {
    for (const double* a : {v, w, t, C})
      for (int i = 0; i < 3; ++i) std::printf("%a ", a[3 * k + i]);
    std::printf("\n");
  }
}
