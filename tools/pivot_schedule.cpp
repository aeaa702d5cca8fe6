// The fixed pivot order of the general template's row elimination (minimal/pivot_schedule.h),
// from the choices of the searching elimination on training blocks.
//
//   pivot_schedule OUT.h            writes the schedule
//   pivot_schedule OUT.h --check    compares the committed OUT.h with what the rule gives
//                                    (exit 1 on a difference)
//
// The rule: 20,000 camera-model blocks (seed 99) in the chart of w, eliminated by
// rowEliminationActionMatrix at the pivot threshold 0.03, which records the pivot row of every
// slot. Then a symbolic elimination in the same slot order, with rows entering the pool as at
// run time (a free list, last freed first): at slot k the pivot is, of the rows with a
// structural entry there, the one the training chose most often at k (ties: fewer entries
// beyond k, then the lower row). Its entries beyond k are the slots every other such row is
// updated over, and the union of patterns is the fill-in.
//
// Built on demand only (target pivot_schedule); the test pivot_schedule.Check runs --check.
#include <Eigen/Core>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "minimal/general/uv_tables.h"
#include "minimal/general/w_chart.h"
#include "minimal/row_elimination.h"
#include "support/general_block.h"

using namespace dorvak_internal;

namespace {

constexpr int kBlocks = 20000;
constexpr unsigned kSeed = 99;
constexpr double kThreshold = 0.03;
constexpr const TemplateDescriptor& D = uvTemplate;
constexpr int S = D.cols, E = D.cols - D.basisCount - D.readCount;

using Pattern = std::bitset<S>;

struct Step {
  int pivot, row;  // pool row, row of D.rowTerms
  std::vector<int> targets, columns;
};

struct Schedule {
  int pool = 0, used = 0, skipped = 0;
  std::vector<int> entry = std::vector<int>(D.rows);
  std::vector<std::vector<int>> clears = std::vector<std::vector<int>>(D.rows);
  std::vector<Step> steps;
  std::vector<int> schur;
  long updates = 0;
};

// counts[k][r]: how often row r was the pivot at slot k.
std::vector<std::vector<int>> trainingChoices(int& used) {
  std::vector<std::vector<int>> counts(E, std::vector<int>(D.rows, 0));
  std::mt19937_64 rng(kSeed);
  used = 0;
  for (int b = 0; b < kBlocks; ++b) {
    double c[60], cy[60];
    model::generalBlock(model::draw(rng, model::Scene::General), c);
    if (!toWChart(c, cy)) continue;
    Eigen::Matrix<double, 20, 20> M;
    int pivots[S];
    if (!rowEliminationActionMatrix<D>(cy, M, kThreshold, pivots)) continue;
    ++used;
    for (int k = 0; k < E; ++k) ++counts[k][pivots[k]];
  }
  return counts;
}

Schedule derive(const std::vector<std::vector<int>>& counts) {
  Schedule s;
  std::vector<Pattern> pattern;  // per pool row
  std::vector<Pattern> ever(D.rows), terms(D.rows);  // per row: slots it ever holds, its own
  std::vector<int> rowOf, freeRows;
  std::vector<bool> live;
  const auto enter = [&](int first, int last) {
    for (int r = first; r < last; ++r) {
      int i;
      if (!freeRows.empty()) {
        i = freeRows.back();
        freeRows.pop_back();
      } else {
        i = int(pattern.size());
        pattern.emplace_back();
        rowOf.push_back(-1);
        live.push_back(false);
      }
      for (int k = 0; k < D.termsPerRow; ++k) terms[r].set(D.rowTerms[D.termsPerRow * r + k].slot);
      pattern[i] = terms[r];
      rowOf[i] = r;
      live[i] = true;
      s.entry[r] = i;
    }
  };
  const auto beyond = [](const Pattern& p, int k) { return int((p >> (k + 1)).count()); };
  for (int k = 0; k < E; ++k) {
    enter(D.rowsBefore[k], D.rowsBefore[k + 1]);
    std::vector<int> candidates;
    for (int i = 0; i < int(pattern.size()); ++i)
      if (live[i] && pattern[i][k]) candidates.push_back(i);
    if (candidates.empty()) throw std::runtime_error("slot without a structural pivot");
    int best = candidates[0];
    for (int i : candidates) {
      const int a = counts[k][rowOf[i]], b = counts[k][rowOf[best]];
      const int ea = beyond(pattern[i], k), eb = beyond(pattern[best], k);
      if (a > b || (a == b && (ea < eb || (ea == eb && rowOf[i] < rowOf[best])))) best = i;
    }
    const int most = *std::max_element(counts[k].begin(), counts[k].end());
    if (counts[k][rowOf[best]] < most) ++s.skipped;
    Step step{best, rowOf[best], {}, {}};
    for (int j = k + 1; j < S; ++j)
      if (pattern[best][j]) step.columns.push_back(j);
    Pattern fill = pattern[best];
    fill.reset(k);
    for (int i : candidates) {
      if (i == best) continue;
      step.targets.push_back(i);
      pattern[i] |= fill;
      ever[rowOf[i]] |= pattern[i];
      pattern[i].reset(k);
      s.updates += long(step.columns.size());
    }
    live[best] = false;
    freeRows.push_back(best);
    s.steps.push_back(step);
  }
  enter(D.rowsBefore[E], D.rows);
  for (int i = 0; i < int(pattern.size()); ++i)
    if (live[i]) s.schur.push_back(i);
  // The Schur block is read whole.
  for (int i : s.schur)
    for (int j = E; j < S; ++j) ever[rowOf[i]].set(j);
  for (int r = 0; r < D.rows; ++r) {
    const Pattern clear = (ever[r] | terms[r]) & ~terms[r];
    for (int j = 0; j < S; ++j)
      if (clear[j]) s.clears[r].push_back(j);
  }
  if (int(s.schur.size()) != D.readCount) throw std::runtime_error("Schur block of the wrong size");
  s.pool = int(pattern.size());
  return s;
}

std::string wrap(const std::vector<int>& values, const std::string& indent = "    ") {
  std::string out, line = indent;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string item = std::to_string(values[i]) + (i + 1 < values.size() ? "," : "");
    if (line.size() + item.size() + 1 > 96 && line.size() > indent.size()) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
      line = indent;
    }
    line += item + " ";
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return out + line;
}

std::string emit(const Schedule& s, int trained) {
  std::vector<int> targets, columns, clears, clearsBefore{0};
  for (const std::vector<int>& c : s.clears) {
    clears.insert(clears.end(), c.begin(), c.end());
    clearsBefore.push_back(int(clears.size()));
  }
  for (const Step& st : s.steps) {
    targets.insert(targets.end(), st.targets.begin(), st.targets.end());
    columns.insert(columns.end(), st.columns.begin(), st.columns.end());
  }
  std::ostringstream o;
  o << "// generated by tools/pivot_schedule.cpp, do not edit\n"
       "//\n"
       "// The fixed pivot order of the row elimination of uvTemplate (minimal/pivot_schedule.h),\n"
       "// from the pivots the searching elimination chose on "
    << trained << " training blocks (seed " << kSeed << ",\n"
       "// threshold " << kThreshold << "): a pool of " << s.pool << " rows, " << s.updates
    << " updates (row, slot) over " << E << " steps.\n"
       "#pragma once\n"
       "#include <cstdint>\n"
       "\n"
       "#include \"minimal/pivot_schedule.h\"\n"
       "\n"
       "namespace dorvak_internal {\n"
       "\n"
       "inline constexpr int uvSchedulePool = "
    << s.pool << ";\n\n// Pool row of each row of uvRowTerms.\n"
    << "inline constexpr std::uint8_t uvScheduleEntryRows[" << D.rows << "] = {\n"
    << wrap(s.entry) << "\n};\n\n"
    << "// Slots each row of uvRowTerms sets to 0 as it enters, besides its own: all it will hold\n"
    << "// by fill-in (the Schur block's rows: the whole block).\n"
    << "inline constexpr std::uint16_t uvScheduleClearsBefore[" << D.rows + 1 << "] = {\n"
    << wrap(clearsBefore) << "\n};\n"
    << "inline constexpr std::uint16_t uvScheduleClears[" << clears.size() << "] = {\n"
    << wrap(clears) << "\n};\n\n"
    << "// Per slot: pivot pool row, first target, first column.\n"
    << "inline constexpr ScheduledStep uvScheduleSteps[" << E + 1 << "] = {\n";
  int t = 0, c = 0;
  for (int k = 0; k < E; ++k) {
    const Step& st = s.steps[k];
    o << "    {" << st.pivot << ", " << t << ", " << c << "},  // slot " << k << ": row " << st.row
      << ", " << st.targets.size() << " targets x " << st.columns.size() << " slots\n";
    t += int(st.targets.size());
    c += int(st.columns.size());
  }
  o << "    {0, " << t << ", " << c << "},\n};\n\n"
    << "// Pool rows updated at each step.\n"
    << "inline constexpr std::uint8_t uvScheduleTargets[" << targets.size() << "] = {\n"
    << wrap(targets) << "\n};\n\n"
    << "// Slots beyond k of each step's pivot row.\n"
    << "inline constexpr std::uint16_t uvScheduleColumns[" << columns.size() << "] = {\n"
    << wrap(columns) << "\n};\n\n"
    << "// Pool rows of the Schur block, in the order of its rows.\n"
    << "inline constexpr std::uint8_t uvScheduleSchurRows[" << D.readCount << "] = {\n"
    << wrap(s.schur) << "\n};\n\n"
    << "inline constexpr PivotSchedule uvSchedule = {\n"
       "    uvSchedulePool,    uvScheduleEntryRows, uvScheduleClearsBefore, uvScheduleClears,\n"
       "    uvScheduleSteps,   uvScheduleTargets,   uvScheduleColumns,      uvScheduleSchurRows};\n\n"
       "}  // namespace dorvak_internal\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[2]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: pivot_schedule OUT.h [--check]\n");
    return 2;
  }
  int trained = 0;
  const std::vector<std::vector<int>> counts = trainingChoices(trained);
  const Schedule s = derive(counts);
  const std::string text = emit(s, trained);
  std::fprintf(stderr, "%d training blocks; pool %d rows, %ld updates; %d slots not at their most "
               "chosen row\n", trained, s.pool, s.updates, s.skipped);
  if (check) {
    std::ifstream in(argv[1]);
    std::stringstream committed;
    committed << in.rdbuf();
    if (committed.str() != text) {
      std::fprintf(stderr, "%s differs from the rule; regenerate with the target pivot_schedule "
                   "(pivot_schedule %s)\n", argv[1], argv[1]);
      return 1;
    }
    std::fprintf(stderr, "%s matches the rule\n", argv[1]);
    return 0;
  }
  std::ofstream(argv[1]) << text;
  return 0;
}
