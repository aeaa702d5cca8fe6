// Fuzz target: dorvak on arbitrary doubles.
//
// An input is a scene selector byte followed by edit records of 10 bytes [op][arg][8 bytes],
// applied to one of three drawn scenes (general, on X3 = h, on a tilted plane) or to all zeros.
// The 31 slots are X (0-17), u (18-29) and r0 (30). Editing a real scene keeps the fuzzer close
// to problems that reach the minimal solvers; raw 8-byte values reach every bit pattern.
//   op % 4 == 0  slot arg % 31 = the 8 bytes as a double
//   op % 4 == 1  correspondence arg % 6 copied onto correspondence (arg / 6) % 6
//   op % 4 == 2  every X coordinate times the double
//   op % 4 == 3  slot arg % 31 = the first byte as a signed integer (exact zeros, ties)
//
// Invariants: the count is 0..20; nothing is written past the candidate arrays (each its own
// heap block, so ASan sees an overrun) nor past candidate count - 1 (sentinels); the inputs are
// not changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "dorvak/dorvak.h"
#include "support/model_problem.h"

namespace {

struct Scenes {
  double slots[3][31];
  Scenes() {
    std::mt19937_64 rng(7);
    const model::Scene kinds[3] = {model::Scene::General, model::Scene::PlaneX3,
                                   model::Scene::TiltedPlane};
    for (int k = 0; k < 3; ++k) {
      const model::Problem p = model::draw(rng, kinds[k]);
      std::memcpy(slots[k], p.X, sizeof p.X);
      std::memcpy(slots[k] + 18, p.u, sizeof p.u);
      slots[k][30] = p.r0;
    }
  }
};

// A NaN with a payload no arithmetic produces.
constexpr uint64_t kSentinelBits = 0x7ff4dead5eedbeefULL;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scenes scenes;
  if (size == 0) return 0;

  double in[31] = {};
  if (data[0] % 4 < 3) std::memcpy(in, scenes.slots[data[0] % 4], sizeof in);
  for (size_t at = 1; at + 10 <= size; at += 10) {
    const uint8_t op = data[at] % 4, arg = data[at + 1];
    double value;
    std::memcpy(&value, data + at + 2, sizeof value);
    if (op == 0) {
      in[arg % 31] = value;
    } else if (op == 1) {
      const int from = arg % 6, to = (arg / 6) % 6;
      for (int i = 0; i < 3; ++i) in[3 * to + i] = in[3 * from + i];
      for (int i = 0; i < 2; ++i) in[18 + 2 * to + i] = in[18 + 2 * from + i];
    } else if (op == 2) {
      for (int i = 0; i < 18; ++i) in[i] *= value;
    } else {
      in[arg % 31] = static_cast<int8_t>(data[at + 2]);
    }
  }

  double copy[31];
  std::memcpy(copy, in, sizeof in);
  std::unique_ptr<double[]> out[4];
  for (auto& a : out) {
    a.reset(new double[60]);
    for (int i = 0; i < 60; ++i) std::memcpy(&a[i], &kSentinelBits, sizeof(double));
  }
  using Array = double[60];
  const int n = dorvak(in, in + 18, in[30], *reinterpret_cast<Array*>(out[0].get()),
                       *reinterpret_cast<Array*>(out[1].get()),
                       *reinterpret_cast<Array*>(out[2].get()),
                       *reinterpret_cast<Array*>(out[3].get()));

  check(n >= 0 && n <= 20);
  for (auto& a : out)
    for (int i = 3 * n; i < 60; ++i) check(std::memcmp(&a[i], &kSentinelBits, sizeof(double)) == 0);
  check(std::memcmp(copy, in, sizeof in) == 0);
  return 0;
}
