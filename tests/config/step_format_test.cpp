// The step-number format comes from the user's file and is handed to printf:
// only literal text plus one int conversion may pass.
#include <gtest/gtest.h>

#include <string>

#include "config/step_format.h"

namespace {

// One row is checked two ways: the validator must accept the format, and formatting the step with
// it must give exactly this text.
struct Accepted {
  std::string format;
  int step;
  std::string text;
};

TEST(StepFormat, AcceptedFormatsPrintTheStep) {
  // In "%4.3d" the precision turns 7 into 007 and the width then pads it to four characters. "%.d"
  // means precision zero, which prints no digits for the value 0. "%255d" sits on the largest
  // width allowed.
  const Accepted cases[] = {
      {"%05d", 12, "00012"},       {"%d", -3, "-3"},          {"%%%03d", 7, "%007"},
      {"abc%4.3dxyz", 7, "abc 007xyz"}, {"%x", 255, "ff"},    {"%-4i|", 5, "5   |"},
      {"%hd", 7, "7"},             {"%.d", 0, ""},            {"%255d", 1, std::string(254, ' ') + "1"},
  };
  for (const auto& c : cases) {
    // Starts non-empty so that the comparison with "" below proves an accepted format clears the
    // reason.
    std::string why = "unset";
    EXPECT_TRUE(step_format_valid(c.format, &why)) << c.format << ": " << why;
    EXPECT_EQ(why, "") << c.format;
    EXPECT_EQ(format_step(c.format, c.step), c.text) << c.format;
  }
}

struct Refused {
  std::string format;
  std::string reason;
};

TEST(StepFormat, RefusedFormatsSayWhy) {
  // The quoted part ends at the character that decides, so "%lld" is reported as "%l". The
  // twenty-digit width exceeds 64 bits and must still count as too large, not wrap round. The
  // explicit lengths 3 and 4 keep the NUL inside the string; without them "x%d\0" would shrink to
  // the valid "x%d".
  const Refused cases[] = {
      {"%s", "\"%s\" is not an integer conversion"},
      {"%n", "\"%n\" stores into an argument instead of printing"},
      {"%d%d", "it has more than one conversion"},
      {"%ld", "\"%l\" has a length modifier for another argument type"},
      {"%lld", "\"%l\" has a length modifier for another argument type"},
      {"%zd", "\"%z\" has a length modifier for another argument type"},
      {"abc", "it has no integer conversion"},
      {"%%", "it has no integer conversion"},
      {"", "it has no integer conversion"},
      {"%*d", "\"%*\" takes its width or precision from a second argument"},
      {"%.*d", "\"%.*\" takes its width or precision from a second argument"},
      {"%1$d", "\"%1$\" selects an argument by position"},
      {"%f", "\"%f\" is not an integer conversion"},
      {"%05", "\"%05\" at its end is an incomplete conversion"},
      {"%256d", "the width is larger than 255"},
      {"%99999999999999999999d", "the width is larger than 255"},
      {"%.1000d", "the precision is larger than 255"},
      {std::string("%\0d", 3), "it holds a NUL character"},
      {std::string("x%d\0", 4), "it holds a NUL character"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(step_format_valid(c.format, &why)) << c.format;
    EXPECT_EQ(why, c.reason) << c.format;
    // A refused format never reaches printf.
    EXPECT_EQ(format_step(c.format, 42), "42") << c.format;
  }
}

}  // namespace
