// The Windows plug-in under wine returns what the Linux plug-in returns. Both hosts run the
// same batch of 1,000 model problems (general, X3 = h, tilted; fixed seed), one process each:
// every problem must give the same number of candidates, and every value must agree to a
// few units in the last place (the two C runtimes may round complex division differently).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/model_problem.h"

namespace {

constexpr int kProblems = 1000;
// Largest distance in units in the last place, measured against the largest magnitude in
// the same candidate vector: a component that cancels to nearly zero carries the rounding
// of its larger neighbours.
constexpr double kUlps = 8;

struct Call {
  std::string error;
  std::vector<std::string> headers;           // "out K ROWS COLS"
  std::vector<std::vector<double>> outputs;  // the values of each output
};

std::string batch() {
  const model::Scene scenes[] = {model::Scene::General, model::Scene::PlaneX3,
                                 model::Scene::TiltedPlane};
  std::mt19937_64 rng(20240607);
  std::ostringstream in;
  in.precision(17);
  const auto matrix = [&](int rows, int cols, const double* values) {
    in << " double real full 2 " << rows << " " << cols;
    for (int i = 0; i < rows * cols; ++i) in << " " << values[i];
  };
  for (int i = 0; i < kProblems; ++i) {
    const model::Problem p = model::draw(rng, scenes[i % 3]);
    in << "5 3";
    matrix(3, 6, p.X);
    matrix(2, 6, p.u);
    matrix(1, 1, &p.r0);
    in << "\n";
  }
  return in.str();
}

std::string run(const std::string& host, const std::string& plugin, const std::string& input) {
  const std::string command = host + " " + plugin + " < " + input;
  FILE* out = popen(command.c_str(), "r");
  std::string text;
  char buffer[1 << 16];
  for (size_t n; out && (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  EXPECT_EQ(out ? pclose(out) : -1, 0) << command;
  return text;
}

// A call's lines start with `out 1` or with its single `error` line.
std::vector<Call> parse(const std::string& text) {
  std::vector<Call> calls;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("error", 0) == 0) {
      calls.push_back({line, {}, {}});
      continue;
    }
    std::istringstream fields(line);
    std::string tag;
    int k = 0, rows = 0, cols = 0;
    fields >> tag >> k >> rows >> cols;
    if (k == 1) calls.emplace_back();
    if (tag != "out" || calls.empty()) {
      ADD_FAILURE() << "unexpected line: " << line;
      continue;
    }
    Call& c = calls.back();
    c.headers.push_back(tag + " " + std::to_string(k) + " " + std::to_string(rows) + " " +
                        std::to_string(cols));
    std::vector<double> values;
    for (std::string x; fields >> x;) values.push_back(std::strtod(x.c_str(), nullptr));
    c.outputs.push_back(values);
  }
  return calls;
}

// Distance of a and b in units in the last place of `scale`.
double ulps(double a, double b, double scale) {
  if (a == b) return 0;
  const double unit = std::nextafter(scale, INFINITY) - scale;
  return std::abs(a - b) / unit;
}

TEST(SameAsLinux, CandidatesOfModelProblems) {
  char path[] = "/tmp/same_as_linux_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string input = batch();
  ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  const std::vector<Call> onLinux = parse(run(LINUX_HOST, LINUX_PLUGIN, path));
  const std::vector<Call> onWindows = parse(run(WINDOWS_HOST, WINDOWS_PLUGIN, path));
  unlink(path);
  ASSERT_EQ(onLinux.size(), size_t(kProblems));
  ASSERT_EQ(onWindows.size(), size_t(kProblems));

  int identical = 0, candidates = 0, solved = 0;
  double worst = 0;
  for (int i = 0; i < kProblems; ++i) {
    const Call &a = onLinux[i], &b = onWindows[i];
    ASSERT_EQ(a.error, "") << "problem " << i;
    ASSERT_EQ(a.headers.size(), 5u) << "problem " << i;
    ASSERT_EQ(b.headers, a.headers) << "problem " << i;  // the same sizes, so the same count
    bool same = true;
    for (size_t k = 0; k < a.outputs.size(); ++k) {
      const std::vector<double>&x = a.outputs[k], &y = b.outputs[k];
      ASSERT_EQ(x.size(), y.size());
      same = same && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
      for (size_t j = 0; j < x.size(); j += 3) {
        double scale = 0;
        for (size_t e = j; e < j + 3 && e < x.size(); ++e) scale = std::max(scale, std::abs(x[e]));
        for (size_t e = j; e < j + 3 && e < x.size(); ++e) {
          const double d = ulps(x[e], y[e], scale);
          worst = std::max(worst, d);
          EXPECT_LE(d, kUlps) << "problem " << i << ", output " << k + 1 << ", element " << e
                              << ": " << x[e] << " against " << y[e];
        }
      }
    }
    identical += same;
    const int n = static_cast<int>(a.outputs[0].size() / 3);
    candidates += n;
    solved += n > 0;
  }
  // A comparison of empty results would prove nothing.
  EXPECT_GE(solved, kProblems * 9 / 10);
  std::printf("%d of %d problems bit-identical; %d candidates; largest difference %.3g ulp\n",
              identical, kProblems, candidates, worst);
  RecordProperty("bit_identical", identical);
}

}  // namespace
