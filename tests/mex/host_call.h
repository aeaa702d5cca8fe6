#pragma once
// One MEX call of a plug-in through our host (mex/host.cpp), in a process of its own: the
// arguments written in the host's protocol, the printed outputs or error read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace hostcall {

// An argument: a numeric, logical or char array, a string, or a 1x1 struct of arguments.
struct Arg {
  Arg(std::vector<int> d = {}, std::vector<double> v = {})
      : dims(std::move(d)), values(std::move(v)) {}

  std::vector<int> dims;
  std::vector<double> values;  // column-major; complex: re im pairs
  std::string cls = "double", cplx = "real", storage = "full";
  std::string text;                                  // cls "string"
  std::vector<std::pair<std::string, Arg>> fields;  // cls "struct"; cls "null" for a field unset
};

inline Arg matrix(int rows, int cols, const double* values) {
  return {{rows, cols}, std::vector<double>(values, values + rows * cols)};
}

inline Arg scalar(double x) { return {{1, 1}, {x}}; }

inline Arg string(const std::string& text) {
  Arg a;
  a.cls = "string", a.text = text;
  return a;
}

inline Arg structure(std::vector<std::pair<std::string, Arg>> fields) {
  Arg a;
  a.cls = "struct", a.fields = std::move(fields);
  return a;
}

inline Arg as(Arg a, const char* cls, const char* cplx = "real", const char* storage = "full") {
  a.cls = cls, a.cplx = cplx, a.storage = storage;
  if (a.cplx == "complex") {
    std::vector<double> pairs;
    for (double x : a.values) pairs.insert(pairs.end(), {x, 0.5});
    a.values = pairs;
  }
  return a;
}

inline void write(std::ostream& in, const Arg& a) {
  if (a.cls == "null") {
    in << " null";
  } else if (a.cls == "string") {
    in << " string " << a.text;
  } else if (a.cls == "struct") {
    in << " struct 1 1 " << a.fields.size();
    for (const auto& f : a.fields) in << " " << f.first;
    for (const auto& f : a.fields) write(in, f.second);
  } else {
    in << " " << a.cls << " " << a.cplx << " " << a.storage << " " << a.dims.size();
    for (int d : a.dims) in << " " << d;
    for (double x : a.values) in << " " << x;
  }
}

// An output or a field of one: a double, logical, char or struct matrix, or null.
struct Value {
  std::string cls;  // "double", "logical", "char", "struct" or "null"
  int rows = 0, cols = 0;
  std::vector<double> values;          // double and logical
  std::string text;                    // char
  std::map<std::string, Value> fields;  // struct, 1x1

  const Value& operator[](const std::string& name) const { return fields.at(name); }
};

struct Result {
  std::string error;       // empty when the call returned
  std::string identifier;  // of the error
  std::vector<int> slots;  // the output numbers printed, in order
  std::vector<Value> outputs;
};

// VALUE after `out K` or `field NAME`; a struct's fields are read from the lines that follow.
inline Value readValue(std::istringstream& fields, std::istream& lines) {
  Value v;
  std::string first;
  fields >> first;
  if (first == "null") {
    v.cls = first;
    return v;
  }
  if (first == "char") {
    v.cls = first;
    fields >> v.rows >> v.cols;
    fields.get();  // the space before the text
    std::getline(fields, v.text);
    return v;
  }
  if (first == "logical" || first == "struct") {
    v.cls = first;
    fields >> v.rows >> v.cols;
  } else {
    v.cls = "double";
    v.rows = std::stoi(first);
    fields >> v.cols;
  }
  if (v.cls == "struct") {
    int nfields = 0;
    fields >> nfields;
    const int elements = v.rows * v.cols;
    EXPECT_LE(elements, 1) << "only 1x1 structs are read";
    for (int k = 0; k < nfields * elements; ++k) {
      std::string line, tag, name;
      std::getline(lines, line);
      std::istringstream field(line);
      field >> tag >> name;
      EXPECT_EQ(tag, "field") << line;
      v.fields[name] = readValue(field, lines);
    }
    return v;
  }
  for (std::string x; fields >> x;) v.values.push_back(std::strtod(x.c_str(), nullptr));
  EXPECT_EQ(v.values.size(), static_cast<size_t>(v.rows) * v.cols) << "a " << v.cls << " value";
  return v;
}

inline Result parse(const std::string& text) {
  Result r;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("error", 0) == 0) {
      const std::size_t colon = line.find(": ");
      EXPECT_NE(colon, std::string::npos) << line;
      if (line[5] == '(') r.identifier = line.substr(6, colon - 7);
      r.error = line.substr(colon + 2);
      continue;
    }
    std::istringstream fields(line);
    std::string tag;
    int k = 0;
    fields >> tag >> k;
    EXPECT_EQ(tag, "out") << line;
    r.slots.push_back(k);
    r.outputs.push_back(readValue(fields, lines));
  }
  return r;
}

// The call [out{1:nlhs}] = plugin(args{:}) by `host`.
inline Result call(const std::string& host, const std::string& plugin, int nlhs,
                   const std::vector<Arg>& args) {
  char path[] = "/tmp/mex_host_call_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::ostringstream in;
  in.precision(17);
  in << nlhs << " " << args.size();
  for (const Arg& a : args) write(in, a);
  in << "\n";
  const std::string text = in.str();
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);

  const std::string command = host + " " + plugin + " < " + path;
  FILE* out = popen(command.c_str(), "r");
  std::string lines;
  char buffer[4096];
  while (out && fgets(buffer, sizeof buffer, out)) lines += buffer;
  const int status = out ? pclose(out) : -1;
  unlink(path);
  EXPECT_EQ(status, 0) << "host failed on:\n" << text;
  return parse(lines);
}

// An error as the host prints it.
struct Message {
  std::string identifier, text;
};

// Calls that must fail, each with its own error and no output.
struct ErrorCase {
  const char* name;
  int nlhs;
  std::vector<Arg> args;
  Message message;
};

inline void expectErrors(const std::string& host, const std::string& plugin,
                         const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    const Result r = call(host, plugin, c.nlhs, c.args);
    EXPECT_EQ(r.error, c.message.text) << c.name;
    EXPECT_EQ(r.identifier, c.message.identifier) << c.name;
    EXPECT_TRUE(r.outputs.empty()) << c.name;
  }
}

}  // namespace hostcall
