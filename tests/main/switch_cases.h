#pragma once
// The values of `a` that the switch rules must read, with what each rule gives.
#include <iterator>

namespace lumo::testing_support {

struct SwitchCase {
  const char* a;
  bool on_unless_false;  // dock, closeToBg
  bool off_unless_true;  // onTop
};

inline constexpr SwitchCase kSwitchCases[] = {
    {R"({"on":false})", false, false},
    {R"({"on":true})", true, true},
    {R"({})", true, false},
    {R"({"on":null})", true, false},
    {R"({"on":0})", true, false},
    {R"({"on":1})", true, false},
    {R"({"on":"false"})", true, false},
    {R"({"on":"true"})", true, false},
    {R"({"on":[]})", true, false},
    {R"({"on":{}})", true, false},
    {R"(null)", true, false},
    {R"(5)", true, false},
    {R"(false)", true, false},
    {R"(true)", true, false},
};

}  // namespace lumo::testing_support
