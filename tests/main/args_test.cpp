#include "main/args.h"

#include <gtest/gtest.h>

#include "switch_cases.h"

namespace lumo {
namespace {

Json parse(const char* text) { return Json::parse(text); }

struct TextCase {
  const char* a;
  const char* expected;
};

TEST(ArgStr, TakesOnlyAStringMemberOfAnObject) {
  const TextCase cases[] = {
      {R"({"path":"/tmp/x"})", "/tmp/x"},
      {R"({"path":""})", ""},
      {R"({"path":"字体 \"a\""})", "字体 \"a\""},
      {R"({})", ""},
      {R"({"path":null})", ""},
      {R"({"path":5})", ""},
      {R"({"path":true})", ""},
      {R"({"path":["/tmp"]})", ""},
      {R"({"path":{"path":"/tmp"}})", ""},
      {R"({"Path":"/tmp"})", ""},
      {R"(null)", ""},
      {R"(5)", ""},
      {R"("path")", ""},
      {R"(["path"])", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arg_str(parse(c.a), "path"), c.expected) << c.a;
  }
}

TEST(Switches, OnlyTheBooleanLiteralsFlipTheDefault) {
  for (const auto& c : testing_support::kSwitchCases) {
    EXPECT_EQ(on_unless_false(parse(c.a)), c.on_unless_false) << c.a;
    EXPECT_EQ(off_unless_true(parse(c.a)), c.off_unless_true) << c.a;
  }
}

TEST(StringOfValue, GivesTextOnlyForStrings) {
  EXPECT_EQ(string_of_value(Json("json")), "json");
  EXPECT_EQ(string_of_value(Json("")), "");
  for (const char* other : {"3", "null", "true", "[\"a\"]", "{\"a\":\"b\"}"}) {
    EXPECT_FALSE(string_of_value(parse(other)).has_value()) << other;
  }
}

struct TypesCase {
  const char* a;
  std::vector<std::string> expected;
};

TEST(TypeList, KeepsStringElementsInOrder) {
  const TypesCase cases[] = {
      {R"({"types":["json",3,null,"txt"]})", {"json", "txt"}},
      {R"({"types":["ttf","otf","ttc"]})", {"ttf", "otf", "ttc"}},
      {R"({"types":[3]})", {}},
      {R"({"types":[]})", {}},
      {R"({"types":"json"})", {}},
      {R"({"types":{"0":"json"}})", {}},
      {R"({})", {}},
      {R"(["json"])", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(type_list(parse(c.a)), c.expected) << c.a;
  }
}

struct CountCase {
  const char* a;
  std::uint64_t expected;
};

TEST(ArgCount, CountsOnlyNonNegativeIntegers) {
  const CountCase cases[] = {
      {R"({"n":0})", 0},
      {R"({"n":65536})", 65536},
      {R"({"n":18446744073709551615})", 18446744073709551615u},
      {R"({"n":-1})", 0},
      {R"({"n":1.0})", 0},
      {R"({"n":1e3})", 0},
      {R"({"n":"12"})", 0},
      {R"({"n":true})", 0},
      {R"({"n":null})", 0},
      {R"({})", 0},
      {R"(7)", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arg_count(parse(c.a), "n"), c.expected) << c.a;
  }
  // Values built in code are signed integers; they follow the same rule.
  EXPECT_EQ(arg_count(Json{{"n", 42}}, "n"), 42u);
  EXPECT_EQ(arg_count(Json{{"n", -42}}, "n"), 0u);
}

}  // namespace
}  // namespace lumo
