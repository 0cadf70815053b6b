#pragma once
// The exceptions every unit raises. Messages are UTF-8 and meant to be shown to the user as
// they stand.
#include <stdexcept>
#include <string>

namespace rtl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A value of one class was used as another ("Invalid class typecast").
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
};

// An integer out of the range its target can hold ("Range check error").
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
};

// A floating-point value too large for its target ("Floating point overflow").
class EOverflow : public Exception {
 public:
  EOverflow() : Exception("Floating point overflow") {}
};

// A floating-point operation without a defined result ("Invalid floating point operation").
class EInvalidOp : public Exception {
 public:
  EInvalidOp() : Exception("Invalid floating point operation") {}
};

// A Variant that does not convert into the kind asked for.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// "Could not convert variant of type (%s) into type (%s)"
class EVariantTypeCastError : public EVariantError {
 public:
  EVariantTypeCastError(const std::string& from, const std::string& to)
      : EVariantError("Could not convert variant of type (" + from + ") into type (" + to + ")") {}
  explicit EVariantTypeCastError(const std::string& message) : EVariantError(message) {}
};

// "Overflow while converting variant of type (%s) into type (%s)"
class EVariantOverflowError : public EVariantError {
 public:
  EVariantOverflowError(const std::string& from, const std::string& to)
      : EVariantError("Overflow while converting variant of type (" + from + ") into type (" + to +
                      ")") {}
};

}  // namespace rtl
