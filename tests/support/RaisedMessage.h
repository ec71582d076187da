#pragma once
// What a call that should fail raises, as one value a test can compare:
//   EXPECT_EQ(RaisedMessage<EConvertError>([&] { StrToInt("x"); }), "'x' is not a valid integer value");
// A call that returns gives kNothingRaised; an exception of another type passes
// on and fails the test by itself.

#include <string>
#include <utility>

inline const std::string kNothingRaised = "(nothing raised)";

template <class Error, class Call>
std::string RaisedMessage(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const Error& e) {
    return e.Message();
  }
  return kNothingRaised;
}
