#pragma once
// What the evaluation programs share: their command line (--NAME VALUE flags, and values in a
// fixed order where a program takes them), the seed a run mixes into its fixed ones, a
// parallel for over instances and the CSV files they write. A bad command line prints the
// program's usage and exits with 2; a file that cannot be written exits with 1.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace eval {

// One flag: --name and the value after it, which set stores (false: not a value it takes).
struct Flag {
  std::string name;
  std::function<bool(const std::string&)> set;
};

inline Flag text(const std::string& name, std::string& to) {
  return {name, [&to](const std::string& v) { return to = v, true; }};
}

// One of the given values.
inline Flag oneOf(const std::string& name, std::string& to, std::vector<std::string> values) {
  return {name, [&to, values](const std::string& v) {
            for (const std::string& x : values)
              if (v == x) return to = v, true;
            return false;
          }};
}

inline Flag number(const std::string& name, double& to) {
  return {name, [&to](const std::string& v) {
            char* end = nullptr;
            to = std::strtod(v.c_str(), &end);
            return !v.empty() && *end == 0;
          }};
}

// A whole number; below least it is least.
inline Flag count(const std::string& name, int& to, int least) {
  return {name, [&to, least](const std::string& v) {
            char* end = nullptr;
            const long x = std::strtol(v.c_str(), &end, 10);
            to = x < least ? least : static_cast<int>(x);
            return !v.empty() && *end == 0;
          }};
}

inline Flag seed(std::uint64_t& to) {
  return {"--seed", [&to](const std::string& v) {
            char* end = nullptr;
            to = std::strtoull(v.c_str(), &end, 10);
            return !v.empty() && v[0] != '-' && *end == 0;
          }};
}

// Reads the command line: each flag with its value, and the arguments that are no flag into
// positional in order (their names unused). Later flags win over earlier ones.
inline void parse(int argc, char** argv, const std::vector<Flag>& flags, const char* usage,
                  const std::vector<Flag>& positional = {}) {
  std::size_t next = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    bool ok = false;
    if (a.compare(0, 2, "--") != 0) {
      ok = next < positional.size() && positional[next++].set(a);
    } else {
      for (const Flag& f : flags)
        if (f.name == a) {
          ok = i + 1 < argc && f.set(argv[++i]);
          break;
        }
    }
    if (!ok) {
      std::fprintf(stderr, "%s\n", usage);
      std::exit(2);
    }
  }
}

// What every evaluation program takes: --out DIR, --threads N, --seed S and, where it scales its
// counts, --scale F. A program whose default is one thread per core (threads 0) takes 0 for
// that; the others run at least one thread.
struct Args {
  std::string out = "docs";
  int threads = 4;
  double scale = 1;
  bool takesScale = true;
  std::uint64_t seed = 0;
};

// Reads those and the program's own flags.
inline void parse(int argc, char** argv, Args& args, std::vector<Flag> own, const char* usage) {
  own.push_back(text("--out", args.out));
  own.push_back(count("--threads", args.threads, args.threads > 0 ? 1 : 0));
  own.push_back(seed(args.seed));
  if (args.takesScale) own.push_back(number("--scale", args.scale));
  parse(argc, argv, own, usage);
}

// A fixed seed of a program's runs moved by the command line's --seed; seed 0 leaves it.
inline std::uint64_t seeded(std::uint64_t fixed, std::uint64_t seed) {
  return fixed + seed * 0x9E3779B97F4A7C15ULL;
}

// Runs job(i) for i in [0, n) on threads threads (0 or less: one per core), each i once, in no
// fixed order across threads: a job writes its own results only.
inline void parallelFor(int threads, int n, const std::function<void(int)>& job) {
  const int T =
      threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int k = 0; k < T; ++k)
    pool.emplace_back([&] {
      for (int i; (i = next++) < n;) job(i);
    });
  for (std::thread& t : pool) t.join();
}

class Csv;

// The solver accuracy programs' command line: PROGRAM [count] [seed] [--seed S] [--out DIR]
// (count 1000 and seed 1 by default; --seed is the second value); their figures also go to
// csv, DIR/PROGRAM.csv under the given header, with --out.
struct AccuracyArgs {
  int count = 1000;
  std::uint64_t seed = 1;
  std::unique_ptr<Csv> csv;
};
inline AccuracyArgs parseAccuracy(int argc, char** argv, const std::string& program,
                                  const std::string& header);

// DIR/NAME.csv (DIR created), its header line written. Rows are printed in the caller's
// formats, written through at once, and to stdout as well with echo.
class Csv {
 public:
  Csv(const std::string& dir, const std::string& name, const std::string& header,
      bool echo = false)
      : echo_(echo) {
    std::error_code ignored;  // fopen says what is wrong
    std::filesystem::create_directories(dir, ignored);
    const std::string path = dir + "/" + name + ".csv";
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::fprintf(stderr, "writing %s\n", path.c_str());
    print("%s\n", header.c_str());
  }
  Csv(const Csv&) = delete;
  Csv& operator=(const Csv&) = delete;
  ~Csv() { std::fclose(file_); }

  __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (echo_) {
      std::va_list again;
      va_copy(again, args);
      std::vprintf(format, again);
      va_end(again);
      std::fflush(stdout);
    }
    std::vfprintf(file_, format, args);
    va_end(args);
    std::fflush(file_);
  }

 private:
  FILE* file_;
  bool echo_;
};

inline AccuracyArgs parseAccuracy(int argc, char** argv, const std::string& program,
                                  const std::string& header) {
  AccuracyArgs a;
  std::string out;
  const std::string usage = "usage: " + program + " [count] [seed] [--seed S] [--out DIR]";
  parse(argc, argv, {seed(a.seed), text("--out", out)}, usage.c_str(),
        {count("count", a.count, 1), seed(a.seed)});
  if (!out.empty()) a.csv = std::make_unique<Csv>(out, program, header);
  return a;
}

}  // namespace eval
