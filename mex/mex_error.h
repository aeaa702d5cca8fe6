#pragma once
// The exception by which the stand-in libmex ends a plug-in's call and unwinds it to the host
// (or a test) that made the call: the message and its identifier, empty when the plug-in gave
// none. Not part of the MEX API: plug-ins never see it.
#include <stdexcept>
#include <string>
#include <utility>

namespace mexhost {

class Error : public std::runtime_error {
 public:
  Error(std::string identifier, const std::string& message)
      : std::runtime_error(message), identifier_(std::move(identifier)) {}
  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

}  // namespace mexhost
