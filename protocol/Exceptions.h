#pragma once
// The program's exception hierarchy: every error class derives from Exception.
// Signal-style errors (ECantOpenPort, EVQPParseError, ...) carry an empty message
// and are caught by the operation that raised them; errors with a message
// (EConvertError, the floating-point faults, file errors) pass to the caller and
// end up in the dispatcher's error box.

#include <exception>
#include <string>

class Exception : public std::exception {
public:
  Exception() = default;
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

private:
  std::string message_;
};

// A text that is not a number of the expected form.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// Floating-point faults; underflow is never raised (it gives 0).
class EMathError : public Exception {
public:
  using Exception::Exception;
};
class EOverflow : public EMathError {
public:
  EOverflow() : EMathError("Floating point overflow") {}
};
class EInvalidOp : public EMathError {
public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};
class EZeroDivide : public EMathError {
public:
  EZeroDivide() : EMathError("Floating point division by zero") {}
};

// A file could not be opened, read or written; the message is the system's text.
class EInOutError : public Exception {
public:
  using Exception::Exception;
};
