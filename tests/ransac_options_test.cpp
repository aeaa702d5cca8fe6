// The option lists written for people follow the estimator's table of options: the MATLAB
// help (gateway/dorvak_ransac.m) and python/README.md describe each option by its name there
// in the table's order and name each of its choices; docs/api.md lists every option's names
// and range. The table's texts themselves: a choice's words and the option list that the
// errors show.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "robust/ransac_options.h"

using namespace dorvak_internal;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(std::string(DORVAK_SOURCE_DIR) + "/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string text(void (*write)(const RansacOption&, Binding, char*, std::size_t),
                 const RansacOption& row, Binding b) {
  char t[160];
  write(row, b, t, sizeof t);
  return t;
}

// The help's paragraphs of the options (from the opts line to the outputs): name and text.
std::vector<std::pair<std::string, std::string>> helpOptions() {
  std::istringstream help(readFile("gateway/dorvak_ransac.m"));
  std::vector<std::pair<std::string, std::string>> options;
  bool inOptions = false;
  const std::regex option(R"(^%       (\w+)  +(.*)$)"), more(R"(^%  +(.*)$)");
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("%     opts  ", 0) == 0) inOptions = true;
    if (line.rfind("%   Outputs", 0) == 0) break;
    std::smatch m;
    if (!inOptions) continue;
    if (std::regex_match(line, m, option))
      options.push_back({m[1], m[2]});
    else if (!options.empty() && std::regex_match(line, m, more))
      options.back().second += " " + std::string(m[1]);
  }
  return options;
}

}  // namespace

TEST(RansacOptions, MatlabHelpDescribesEachOptionInOrder) {
  const auto help = helpOptions();
  ASSERT_EQ(help.size(), static_cast<std::size_t>(kRansacOptionCount));
  for (int k = 0; k < kRansacOptionCount; ++k) {
    const RansacOption& row = kRansacOptions[k];
    EXPECT_EQ(help[k].first, row.name[kMatlab]);
    for (int c = 0; c < row.choiceCount; ++c)
      EXPECT_NE(help[k].second.find("'" + std::string(row.choices[c].name[kMatlab]) + "'"),
                std::string::npos)
          << row.name[kMatlab] << " does not name " << row.choices[c].name[kMatlab];
  }
}

TEST(RansacOptions, PythonReadmeDescribesEachOptionInOrder) {
  const std::string readme = readFile("python/README.md");
  std::size_t at = 0;
  for (const RansacOption& row : kRansacOptions) {
    const std::size_t found = readme.find(std::string("| `") + row.name[kPython] + "` | ", at);
    ASSERT_NE(found, std::string::npos) << row.name[kPython] << " missing or out of order";
    at = readme.find('\n', found);
    const std::string line = readme.substr(found, at - found);
    for (int c = 0; c < row.choiceCount; ++c)
      EXPECT_NE(line.find("'" + std::string(row.choices[c].name[kPython]) + "'"),
                std::string::npos)
          << row.name[kPython] << " does not name " << row.choices[c].name[kPython];
  }
}

TEST(RansacOptions, ApiListsEveryOptionWithItsNamesAndRange) {
  const std::string api = readFile("docs/api.md");
  for (const RansacOption& row : kRansacOptions) {
    const std::string line = std::string("| `") + row.name[kCpp] + "` | `" + row.name[kMatlab] +
                             "` | `" + row.name[kPython] + "` | " +
                             text(mustText, row, kCpp) + " |\n";
    EXPECT_NE(api.find(line), std::string::npos) << "docs/api.md lacks\n" << line;
  }
}

TEST(RansacOptions, TextsOfChoicesConflictsAndTheList) {
  const RansacOption* sampler = findOption(kPython, "sampler");
  const RansacOption* gyro = findOption(kMatlab, "angularVelocity");
  ASSERT_TRUE(sampler && gyro);
  EXPECT_EQ(text(mustText, *sampler, kPython), "'auto', 'band' or 'six_point'");
  EXPECT_EQ(text(mustText, *sampler, kCpp), "Auto, Band or SixPoint");
  char message[160];
  conflictMessage(*gyro, kMatlab, "opts.", message, sizeof message);
  EXPECT_STREQ(message, "opts.angularVelocity needs opts.sampler 'auto' or 'band'");
  char list[40];  // cut, still a C string
  optionList(kPython, list, sizeof list);
  EXPECT_STREQ(list, "threshold, confidence, max_iterations, ");
  EXPECT_EQ(findOption(kPython, "maxIterations"), nullptr);
}

// With a camera the call's threshold is in pixels; the calibrated one keeps its default.
TEST(RansacOptions, ThresholdMovesToPixelsWithACamera) {
  const DorvakRansacOptions defaults;
  struct {
    bool camera, given;
    double threshold, pixelThreshold;
  } cases[] = {{false, true, 2, 7},
               {true, true, defaults.threshold, 2},
               {true, false, defaults.threshold, defaults.pixelThreshold}};
  for (const auto& c : cases) {
    DorvakRansacOptions o;
    o.threshold = 2;
    o.pixelThreshold = 7;
    thresholdInCallUnits(o, c.camera, c.given);
    EXPECT_EQ(o.threshold, c.threshold);
    EXPECT_EQ(o.pixelThreshold, c.pixelThreshold);
  }
}
