#pragma once
// The base of every exception a reader raises for a file it cannot read. The message
// names the format, the position and what was expected.

#include <stdexcept>
#include <string>

namespace draftwell {

class EDraftwellError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace draftwell
