/*
 * Pins down how Variant turns values into text and reads them back, and how Parameters stores such
 * texts under keys. Each typed read parses the text, so precision lost on storing stays lost, and
 * text that does not parse gives zero, false or a shortened list instead of an error. The
 * Parameters cases build on this by passing defaults through get and checking the order of the
 * map.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Project/Parameters.h"
#include "Project/Variant.h"

using namespace zorvane;

TEST(VariantTests, StoredTextForms) {
  struct Case {
    Variant value;
    std::string text;
  };
  // A lone double is written with six decimals, so 0.0000001 becomes "0.000000"; list items get
  // six significant digits, so 1234567 becomes "1.23457e+06". The literal in the first row guards
  // overload choice: C++ prefers converting a char pointer to bool over building a std::string.
  const std::vector<Case> cases{
      {Variant("abc def"), "abc def"},
      {Variant(std::string("x")), "x"},
      {Variant(true), "true"},
      {Variant(false), "false"},
      {Variant(-12), "-12"},
      {Variant(2.0), "2.000000"},
      {Variant(0.05), "0.050000"},
      {Variant(0.0000001), "0.000000"},
      {Variant(-2.5), "-2.500000"},
      {Variant(std::vector<double>{0.5, 1234567, 0.0000001}), "0.5 1.23457e+06 1e-07"},
      {Variant(std::vector<int>{1, -2}), "1 -2"},
      {Variant(std::vector<bool>{true, false}), "1 0"},
      {Variant(std::vector<std::string>{"a", "b c"}), "a b c"},
      {Variant(std::vector<double>{}), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::string>(c.value), c.text);
    // Even the empty list, whose text is "", counts as valid; validity does not depend on the text
    // having content.
    EXPECT_TRUE(c.value.is_valid()) << c.text;
  }
}

TEST(VariantTests, NumberReadingTakesTheLongestPrefix) {
  struct Case {
    std::string text;
    int as_int;
    double as_double;
  };
  // Reading stops at the first character that does not fit the type: "3.9" gives 3 as an integer,
  // and "1e-07" gives 1 because the integer ends at the "e", while the double takes it whole. No
  // usable prefix gives 0.
  const std::vector<Case> cases{
      {"12abc", 12, 12.0}, {" 7", 7, 7.0}, {"abc", 0, 0.0}, {"3.9", 3, 3.9}, {"-4", -4, -4.0}, {"", 0, 0.0},
      {"1e-07", 1, 1e-07},
  };
  for (const auto& c : cases) {
    Variant v(c.text);
    EXPECT_EQ(static_cast<int>(v), c.as_int) << c.text;
    EXPECT_EQ(static_cast<long>(v), c.as_int) << c.text;
    EXPECT_DOUBLE_EQ(static_cast<double>(v), c.as_double) << c.text;
    EXPECT_FLOAT_EQ(static_cast<float>(v), static_cast<float>(c.as_double)) << c.text;
  }
  EXPECT_EQ(static_cast<unsigned int>(Variant("42 x")), 42u);
  EXPECT_EQ(static_cast<unsigned long>(Variant("42")), 42ul);
}

TEST(VariantTests, BooleanReading) {
  // Case is ignored for "true" but not for "yes": "YES" and "Yes" are in the false list below. Of
  // the numbers tried, 1 is true and 2 is not.
  for (const char* text : {"true", "TRUE", "True", "1", "yes", " true"}) {
    EXPECT_TRUE(static_cast<bool>(Variant(text))) << text;
  }
  for (const char* text : {"false", "FALSE", "0", "no", "", "2", "abc", "YES", "Yes", "NO"}) {
    EXPECT_FALSE(static_cast<bool>(Variant(text))) << text;
  }
  EXPECT_FALSE(static_cast<bool>(Variant()));
  EXPECT_TRUE(static_cast<bool>(Variant(true)));
  EXPECT_FALSE(static_cast<bool>(Variant(false)));
}

TEST(VariantTests, ListReadingStopsAtTheFirstBadItem) {
  // The 4 after the bad item is dropped as well; there is no skipping ahead.
  EXPECT_EQ(static_cast<std::vector<int>>(Variant("1 2 x 4")), (std::vector<int>{1, 2}));
  EXPECT_EQ(static_cast<std::vector<double>>(Variant("0.5\t-1e-07\n3 y")), (std::vector<double>{0.5, -1e-07, 3}));
  EXPECT_EQ(static_cast<std::vector<bool>>(Variant("1 0 1")), (std::vector<bool>{true, false, true}));
  // List items of type bool are read as 1 and 0, the form in which such lists are written, so the
  // word "true" already ends the list.
  EXPECT_TRUE(static_cast<std::vector<bool>>(Variant("true false")).empty());
  // Splitting comes before "%20" is decoded, so "a%20b" stays one item, and the double blank
  // yields no empty item.
  EXPECT_EQ(static_cast<std::vector<std::string>>(Variant("a%20b  c")), (std::vector<std::string>{"a b", "c"}));
  EXPECT_TRUE(static_cast<std::vector<double>>(Variant()).empty());
}

TEST(VariantTests, DoublesKeepSixDecimalsAloneButNotInAList) {
  // The digits are gone once the inner Variant holds "0.000000"; the list below writes "1e-07" and
  // keeps them.
  EXPECT_EQ(static_cast<double>(Variant(Variant(0.0000001))), 0.0);
  std::vector<double> list = Variant(std::vector<double>{0.0000001});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], 1e-07);

  // Items with blanks come back split; "%20" comes back as a blank.
  std::vector<std::string> words = Variant(std::vector<std::string>{"a b", "c%20d"});
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "c d"}));
}

TEST(ParametersTests, GetReturnsStoredTextOrTheDefault) {
  Parameters params;
  // The default is handed back as it is, so an invalid one stays invalid and reads as zero, false
  // or empty in each type.
  Variant absent = params.get("missing", Variant());
  EXPECT_FALSE(absent.is_valid());
  EXPECT_EQ(static_cast<int>(absent), 0);
  EXPECT_EQ(static_cast<double>(absent), 0.0);
  EXPECT_FALSE(static_cast<bool>(absent));
  EXPECT_TRUE(static_cast<std::vector<int>>(absent).empty());
  EXPECT_EQ(static_cast<std::string>(absent), "");
  EXPECT_EQ(static_cast<int>(params.get("missing", 5)), 5);

  params.set("flag", true);
  params.set("count", 3);
  params.set("scale", 1.5);
  params.set("list", std::vector<double>{1, 2});
  EXPECT_TRUE(static_cast<bool>(params.get("flag", false)));
  EXPECT_EQ(static_cast<int>(params.get("count", 0)), 3);
  EXPECT_DOUBLE_EQ(static_cast<double>(params.get("scale", 0.0)), 1.5);
  EXPECT_EQ(static_cast<std::vector<double>>(params.get("list", Variant())), (std::vector<double>{1, 2}));
  EXPECT_TRUE(params.get("count", Variant()).is_valid());
  EXPECT_TRUE(params.key_exists("count"));
  EXPECT_FALSE(params.key_exists("Count"));
}

TEST(ParametersTests, KeysKeepTheirFirstInsertionOrder) {
  Parameters params;
  params.set("a", 1);
  params.set("b", 2);
  params.set("c", 3);
  params.set("a", 10);  // overwritten in place
  // Captures params by reference, so each call lists the map as it is at that moment.
  auto keys = [&] {
    std::vector<std::string> list;
    for (const auto& entry : params.get_map()) list.push_back(entry.first + "=" + entry.second);
    return list;
  };
  EXPECT_EQ(keys(), (std::vector<std::string>{"a=10", "b=2", "c=3"}));

  params.remove_entry("a");
  // Removing an absent key changes nothing and does not throw.
  params.remove_entry("absent");
  EXPECT_EQ(keys(), (std::vector<std::string>{"b=2", "c=3"}));
  // A removed key has lost its place, so setting it again appends it at the end.
  params.set("a", 1);
  EXPECT_EQ(keys(), (std::vector<std::string>{"b=2", "c=3", "a=1"}));

  params.reset_parameters();
  EXPECT_TRUE(params.get_map().empty());
  EXPECT_EQ(static_cast<int>(params.get("b", 7)), 7);
}
