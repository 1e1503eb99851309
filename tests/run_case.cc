/*
 * Plays one table row end to end: the files go into a fresh directory, the binary runs there, and
 * everything it leaves is compared with the row.
 */
#include "run_case.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace railgrid {

void Check(const Case& c) {
  TempDir dir;
  for (const auto& [name, contents] : c.files) dir.write(name, contents);
  RunResult result = run_railgrid(dir, c.args, c.redirect_out);
  EXPECT_EQ(c.status, result.status) << c.what;
  EXPECT_EQ(c.err, result.err) << c.what;
  EXPECT_EQ(c.out, result.out) << c.what;
  Files after;
  for (const std::string& name : dir.list()) after[name] = dir.read(name);
  // ASSERT_EQ returns from Check() when the page is missing, so `page_ok` is not handed the empty
  // string that after[] would insert.
  if (c.page_ok) {
    ASSERT_EQ(1u, after.count(c.page_name)) << c.what;
    EXPECT_TRUE(c.page_ok(after[c.page_name])) << c.what;
    after.erase(c.page_name);
  }
  EXPECT_EQ(c.after, after) << c.what;
}

std::string TwoStops(const std::string& number, const std::string& first,
                     const std::string& second) {
  return std::string(21, ' ') + number + "\n  Test\n" +
         stop_line(first, "*", "*", "1", "100A", "ET") + "\n" +
         stop_line(second, "1", "200A", "*", "*", "ET") + "\n";
}

}  // namespace railgrid
