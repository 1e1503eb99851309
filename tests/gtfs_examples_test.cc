// The README's example of railgrid-gtfs, run on the sample feed in
// examples/gtfs.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gtfs_test_util.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The README's example runs on the sample feed in examples/gtfs: the list
// is the one the README shows, the export writes the files of the README's
// listing, one schedule per listed train and one page per pair or single
// train, and every schedule passes railgrid's check with the station file.
TEST(GtfsExamples, TheReadmeSampleFeed) {
  std::ifstream in(std::string(RAILGRID_SOURCE_DIR) + "/README.md");
  const std::string readme(std::istreambuf_iterator<char>(in), {});
  // The words of the README's example command that begins with `start`,
  // examples/ made a path into the source tree, and the lines shown after
  // it, up to the next command or the end of the example.
  const auto example = [&readme](const std::string& start,
                                 std::vector<std::string>* args,
                                 std::string* shown) {
    const size_t at = readme.find("\n    $ " + start);
    if (at == std::string::npos) return false;
    const size_t end = readme.find('\n', at + 1);
    std::istringstream command(readme.substr(at + 7, end - at - 7));
    for (std::string word; command >> word;) {
      if (word.starts_with("examples/")) {
        word.insert(0, RAILGRID_SOURCE_DIR "/");
      }
      args->push_back(word);
    }
    for (size_t line = end + 1; line < readme.size() &&
                                readme.compare(line, 4, "    ") == 0 &&
                                readme.compare(line, 6, "    $ ") != 0;) {
      const size_t next = readme.find('\n', line);
      if (next == std::string::npos) break;
      *shown += readme.substr(line + 4, next + 1 - line - 4);
      line = next + 1;
    }
    return true;
  };
  std::vector<std::string> list_args, export_args, ls_args;
  std::string listed, export_shown, ls_shown;
  ASSERT_TRUE(example("railgrid-gtfs --list ", &list_args, &listed));
  ASSERT_TRUE(example("railgrid-gtfs --date ", &export_args, &export_shown));
  ASSERT_TRUE(example("ls ", &ls_args, &ls_shown));
  ASSERT_EQ("railgrid-gtfs", list_args[0]);
  ASSERT_EQ("railgrid-gtfs", export_args[0]);
  EXPECT_EQ("", export_shown);

  TempDir dir;
  list_args.erase(list_args.begin());
  const RunResult list = gtfs(dir, list_args);
  EXPECT_EQ(0, list.status);
  EXPECT_EQ("", list.err);
  EXPECT_EQ(listed, list.out);

  export_args.erase(export_args.begin());
  const RunResult run = gtfs(dir, export_args);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  ASSERT_EQ(2u, ls_args.size());
  const std::string out = ls_args[1];
  const std::string in_out = out + "/";
  std::vector<std::string> shown_names;
  std::istringstream ls_words(ls_shown);
  for (std::string name; ls_words >> name;) shown_names.push_back(name);
  // ls shows its names down the columns.
  std::sort(shown_names.begin(), shown_names.end());
  EXPECT_EQ(shown_names, dir.list(out));

  // From the list: each train's schedule, and a page for each train that
  // is the left one of its pair (the lower number) or has none.
  std::vector<std::string> schedules, pages;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string number = line.substr(0, line.find('\t'));
    const std::string partner = line.substr(line.rfind('\t') + 1);
    schedules.push_back(number + "sked.txt");
    if (partner == "-" || std::stoi(partner) > std::stoi(number)) {
      pages.push_back(number + "sked.html");
    }
  }
  ASSERT_FALSE(schedules.empty());
  const std::string index = dir.read(in_out + "index.html");
  for (const std::string& page : pages) {
    EXPECT_TRUE(dir.exists(in_out + page)) << page;
    EXPECT_NE(std::string::npos, index.find("href=\"" + page + "\"")) << page;
  }
  for (const std::string& name : schedules) {
    const RunResult check = railgrid_in(
        dir, {"--check", "--stations", in_out + "stations.txt", in_out + name});
    EXPECT_EQ(0, check.status) << name << "\n" << check.out;
    EXPECT_EQ(std::string::npos, check.out.find(": error: ")) << check.out;
  }
}

}  // namespace
}  // namespace railgrid::gtfs
