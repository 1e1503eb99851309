// The page formats from the command line: --format and --stylesheet, run by
// the built binary in a fresh directory per case; and the modern pages the
// binary writes, checked by HTML Tidy where it is installed.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "page_parts.h"
#include "run_case.h"
#include "test_util.h"

namespace railgrid {
namespace {

class FormatTest : public testing::Test {
 protected:
  const std::string left_ = golden_file("21sked.txt");
  const std::string right_ = golden_file("22sked.txt");
  const std::string two_page_ = golden_file("21-22.html");
  const std::string one_page_ = golden_file("21.html");
  // Built from left_ and right_, so it must stay declared after them: members are initialised in
  // the order of their declaration, and moved up it would copy strings not yet constructed.
  const Files inputs_ = {{"21sked.txt", left_}, {"22sked.txt", right_}};

  // The inputs and the page file `name` holding `page`.
  Files With(const std::string& name, const std::string& page) const {
    // Works on a copy, so inputs_ stays the plain listing; a file already called `name` has its
    // contents replaced.
    Files files = inputs_;
    files[name] = page;
    return files;
  }
};

// A page check: a modern page that carries the table of `classic`.
std::function<bool(const std::string&)> ModernOf(const std::string& classic) {
  // The comparison of parts alone would also pass the classic page itself, as from a run that
  // ignored --format, so the page must start with the DOCTYPE line too. The lambda holds its own
  // copy of `classic`, because the Case calls it after this function has returned.
  return [classic](const std::string& page) {
    return page.starts_with("<!DOCTYPE html>\n") &&
           page_parts(page) == page_parts(classic);
  };
}

// A page check: a modern page that links the style sheet as `link`.
std::function<bool(const std::string&)> Links(const std::string& link) {
  // The link must be a whole line between the end of the built-in style and the end of the head.
  // That order matters: of CSS rules with equal weight the later one wins, so the linked sheet can
  // override the built-in one.
  return [link](const std::string& page) {
    return page.starts_with("<!DOCTYPE html>\n") &&
           page.find("</style>\n" + link + "\n</head>\n") != std::string::npos;
  };
}

TEST_F(FormatTest, Accepted) {
  const Files dashed = {{"--format", left_}, {"--stylesheet", right_}};
  Files dashed_page = dashed;
  // The default page name comes from the train number inside the left schedule, not from the
  // argument: ./--format holds train 21, so the page is 21sked.html.
  dashed_page["21sked.html"] = two_page_;
  // A classic page is compared whole, as an entry in the files expected afterwards. A modern page
  // is instead named after the empty redirect field and judged by a function. Two cases pin how
  // values are taken: in `-o --format modern page.html` the name for -o is page.html, and in
  // `--stylesheet -s` the -s is the link's address, so the page still goes to 21sked.html and
  // nothing to standard output.
  const Case cases[] = {
      {"--format classic is the classic page",
       inputs_,
       {"21", "22", "--format", "classic"},
       0,
       "",
       "",
       With("21sked.html", two_page_)},
      {"classic to standard output",
       inputs_,
       {"--format", "classic", "-s", "21"},
       0,
       "",
       one_page_,
       inputs_},
      {"modern, default name",
       inputs_,
       {"21", "--format", "modern", "22"},
       0,
       "",
       "",
       inputs_,
       "",
       "21sked.html",
       ModernOf(two_page_)},
      {"modern, one train, -o before the option",
       inputs_,
       {"-o", "--format", "modern", "page.html", "21"},
       0,
       "",
       "",
       inputs_,
       "",
       "page.html",
       ModernOf(one_page_)},
      {"modern with a style sheet before the format",
       inputs_,
       {"--stylesheet", "a.css?b=1&c=<2>\"", "21", "--format", "modern"},
       0,
       "",
       "",
       inputs_,
       "",
       "21sked.html",
       Links("<link rel=\"stylesheet\" "
             "href=\"a.css?b=1&amp;c=&lt;2&gt;&quot;\">")},
      {"a style sheet named like an option",
       inputs_,
       {"21", "--format", "modern", "--stylesheet", "-s"},
       0,
       "",
       "",
       inputs_,
       "",
       "21sked.html",
       Links("<link rel=\"stylesheet\" href=\"-s\">")},
      {"files named like the options, reached through ./",
       dashed,
       {"./--format", "./--stylesheet"},
       0,
       "",
       "",
       dashed_page},
  };
  for (const Case& c : cases) Check(c);
}

// Station names from a station file, in UTF-8 above all, reach the modern
// page as the file gives them, in a page that declares its character set.
TEST_F(FormatTest, StationFileNames) {
  const std::string stations =
      "CHI\tZ\xC3\xBCrich Caf\xC3\xA9\n"
      "MKA\t\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x80\x93 Tokyo & <Narita>\n"
      "MKE\tK\xC3\xB6ln Hbf\n";
  Files files = inputs_;
  files["st.tsv"] = stations;
  auto names_in = [](const std::vector<std::string>& cells) {
    return [cells](const std::string& page) {
      for (const std::string& cell : cells) {
        if (page.find(cell) == std::string::npos) return false;
      }
      return true;
    };
  };
  const Case cases[] = {
      {"modern",
       files,
       {"21", "22", "--stations", "st.tsv", "--format", "modern", "-o", "p"},
       0,
       "",
       "",
       files,
       "",
       "p",
       names_in({"<meta charset=\"utf-8\">\n",
                 "<th scope=\"row\">Z\xC3\xBCrich Caf\xC3\xA9</th>",
                 "<th scope=\"row\">\xE6\x9D\xB1\xE4\xBA\xAC "
                 "\xE2\x80\x93 Tokyo "
                 "&amp; &lt;Narita&gt;</th>",
                 "<th scope=\"row\">K\xC3\xB6ln Hbf</th>"})},
      {"classic, the same names",
       files,
       {"--format", "classic", "21", "22", "--stations", "st.tsv", "-o", "p"},
       0,
       "",
       "",
       files,
       "",
       "p",
       names_in({"<td>Z\xC3\xBCrich Caf\xC3\xA9</td>",
                 "<td>\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x80\x93 Tokyo &amp; "
                 "&lt;Narita&gt;</td>",
                 "<td>K\xC3\xB6ln Hbf</td>"})},
  };
  for (const Case& c : cases) Check(c);
  // Both formats from the same station file carry the same table.
  TempDir dir;
  for (const auto& [name, contents] : files) dir.write(name, contents);
  std::string pages[2];
  const char* formats[] = {"classic", "modern"};
  for (int i = 0; i < 2; ++i) {
    const RunResult result = run_railgrid(
        dir,
        {"21", "22", "--stations", "st.tsv", "--format", formats[i], "-s"});
    ASSERT_EQ(0, result.status) << result.err;
    pages[i] = result.out;
  }
  EXPECT_EQ(page_parts(pages[0]), page_parts(pages[1]));
  EXPECT_NE(pages[0], pages[1]);
}

// A modern page or route table, which declares UTF-8, is refused where a
// field it would show is not valid UTF-8, as where a name is not; the
// classic page, which declares no character set, shows the bytes.
TEST_F(FormatTest, FieldsNotUtf8RefuseAModernPage) {
  const std::string text = three_stop_train(
      kFirstStop, stop_line("B\xE9L", "1", "1015A", "1", "1020A", "ET"));
  const Files files = {{"7sked.txt", text}};
  const std::string refusal =
      "7sked.txt:4:4: error: the station code is not valid UTF-8 (byte 0xE9 "
      "in column 3): a page of --format modern, which declares UTF-8, is "
      "refused\n"
      "No page written: 1 error in 7sked.txt. Run railgrid --check to list "
      "every problem, or add --lenient to write the page anyway\n";
  const std::string warning =
      "Warning:  unrecognized station code \"B\xE9L\"\n"
      "7sked.txt:4:4: warning: byte 0xE9 in column 3 is not ASCII: columns "
      "count bytes, not characters\n";
  Check({"modern", files, {"7", "--format", "modern"}, 1, refusal, "", files});
  Check({"route table", files, {"--route", "7"}, 1, refusal, "", files});
  Check({"classic",
         files,
         {"7", "-o", "p"},
         0,
         warning,
         "",
         files,
         "",
         "p",
         [](const std::string& page) {
           return page.find("<td>B\xE9L</td>") != std::string::npos;
         }});
}

TEST_F(FormatTest, Refused) {
  static const std::vector<std::string> cases[] = {
      {"21", "--format"},
      {"--format", "21"},
      {"21", "--format", ""},
      {"21", "--format", "Modern"},
      {"21", "--format", "html5"},
      {"21", "--format", "modern", "--format", "modern"},
      {"21", "--format", "classic", "--format", "modern"},
      {"21", "--stylesheet", "a.css"},
      {"21", "--format", "classic", "--stylesheet", "a.css"},
      {"21", "--stylesheet", "a.css", "--format", "classic"},
      {"21", "--format", "modern", "--stylesheet"},
      {"21", "--format", "modern", "--stylesheet", ""},
      {"21", "--format", "modern", "--stylesheet", "a", "--stylesheet", "b"},
      {"--format", "modern", "-s"},
      {"21", "22", "--format", "modern", "23"},
  };
  for (const auto& args : cases) {
    std::string what;
    for (const std::string& arg : args) what += "[" + arg + "]";
    Check({what.c_str(), inputs_, args, 1, kRailgridUsage, "", inputs_});
  }
}

TEST_F(FormatTest, HelpNamesTheOptions) {
  TempDir dir;
  const RunResult result = run_railgrid(dir, {"--help"});
  EXPECT_EQ(0, result.status);
  for (const char* option : {" --format classic|modern|csv\n",
                             " --stylesheet HREF ", " with --format modern"}) {
    EXPECT_NE(std::string::npos, result.out.find(option)) << option;
  }
}

// Every modern page HTML Tidy reads finds neither an error nor a warning:
// the bundled example, the worked example, UTF-8 names from a station file,
// texts with markup, a station the directory lacks, a style sheet.
TEST_F(FormatTest, TidyFindsNothing) {
  int status = -1;
  run_shell("command -v tidy", &status);
  if (status != 0) GTEST_SKIP() << "tidy is not installed";
  TempDir dir;
  for (const char* name : {"48sked.txt", "49sked.txt"}) {
    std::ifstream in(std::string(RAILGRID_SOURCE_DIR) + "/examples/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that cannot be opened also reads as empty text, so this catches a missing example.
    ASSERT_FALSE(text.str().empty()) << name;
    dir.write(name, text.str());
  }
  dir.write("21sked.txt", left_);
  dir.write("22sked.txt", right_);
  dir.write("utf8.tsv",
            "CHI\tZ\xC3\xBCrich Caf\xC3\xA9\nMKA\t\xE6\x9D\xB1\xE4\xBA\xAC & "
            "<\xE2\x80\x93>\nMKE\t\n");
  // Number, name, zones and day column all reach the page from the schedule, and several hold
  // characters that would break the markup if left unescaped. QQQ is unknown and draws a warning,
  // so the loop below asserts the exit status and not an empty error stream.
  dir.write("markup.txt",
            schedule_text("<7>", "A \"B\" & <C>",
                          {stop_line("QQQ", "*", "*", "1", "100A", "E&", "Mo"),
                           stop_line("BAL", "1", "200A", "*", "*", "<")}));
  static const std::vector<std::string> runs[] = {
      {"48", "49"},   {"48"},
      {"21", "22"},   {"21"},
      {"markup.txt"}, {"48", "49", "--stylesheet", "x.css?a=1&b=\"<2>\""},
  };
  for (const auto& args : runs) {
    std::vector<std::string> with_format = args;
    // One fixed name for all runs: each page overwrites the last, and the path given to tidy does
    // not depend on the train number, which is <7> in markup.txt.
    with_format.insert(with_format.end(),
                       {"--format", "modern", "-o", "page.html"});
    const RunResult result = run_railgrid(dir, with_format);
    ASSERT_EQ(0, result.status) << args[0] << result.err;
    ASSERT_TRUE(dir.read("page.html").starts_with("<!DOCTYPE html>\n"));
    // With -q -e tidy prints only its findings, and it prints them on the error stream, hence
    // 2>&1. It exits with 0 when it finds nothing, 1 for warnings and 2 for errors.
    const std::string found =
        run_shell("tidy -q -e '" + dir.file("page.html") + "' 2>&1", &status);
    EXPECT_EQ("", found) << args[0];
    EXPECT_EQ(0, status) << args[0];
  }
  // Tidy does find the classic page's faults, so a quiet tidy means
  // something.
  ASSERT_EQ(0, run_railgrid(dir, {"21", "-o", "page.html"}).status);
  EXPECT_NE("", run_shell("tidy -q -e '" + dir.file("page.html") + "' 2>&1",
                          &status));
  EXPECT_NE(0, status);
}

// A schedule's stop-kind marks: the modern page shows each after its
// stop's times with its words, and a key explains them; the classic page
// is that of the schedule without marks; a lenient run takes no mark;
// --route shows them too.
TEST(StopKindPageTest, MarksOnModernPagesOnly) {
  TempDir dir;
  const std::string marked = schedule_text(
      "7", "N",
      {kFirstStop, replaced(kSecondStop, 24, "D"),
       replaced(stop_line("NWK", "1", "1050A", "1", "1052A", "ET"), 24, "R"),
       replaced(kLastStop, 24, "D")});
  const std::string plain = schedule_text(
      "7", "N",
      {kFirstStop, kSecondStop,
       stop_line("NWK", "1", "1050A", "1", "1052A", "ET"), kLastStop});
  dir.write("7sked.txt", marked);
  dir.write("8sked.txt", plain);
  const RunResult modern = run_railgrid(dir, {"7", "--format", "modern", "-s"});
  ASSERT_EQ(0, modern.status) << modern.err;
  EXPECT_EQ("", modern.err);
  EXPECT_NE(std::string::npos,
            modern.out.find("<p>10:20 <abbr class=\"kind\" "
                            "title=\"sets down only\">D</abbr></td>"))
      << modern.out;
  EXPECT_NE(std::string::npos,
            modern.out.find("<p class=\"key\"><span class=\"kind\">D</span> "
                            "sets down only; <span class=\"kind\">R</span> "
                            "stops on request.</p>\n</body>"))
      << modern.out;
  // The classic page: that of the schedule without marks.
  const RunResult classic = run_railgrid(dir, {"7", "-s"});
  ASSERT_EQ(0, classic.status) << classic.err;
  EXPECT_EQ(run_railgrid(dir, {"8", "-s"}).out, classic.out);
  // A lenient run reads the lines as it always has: no mark, no key.
  for (const char* format : {"classic", "modern"}) {
    const RunResult lenient =
        run_railgrid(dir, {"7", "-s", "--lenient", "--format", format});
    ASSERT_EQ(0, lenient.status) << lenient.err;
    EXPECT_EQ(std::string::npos, lenient.out.find("kind")) << lenient.out;
    EXPECT_EQ(std::string::npos, lenient.out.find("key")) << lenient.out;
  }
  const RunResult route = run_railgrid(dir, {"--route", "7", "8", "-s"});
  EXPECT_NE(std::string::npos,
            route.out.find("<abbr class=\"kind\" title=\"stops on "
                           "request\">R</abbr>"))
      << route.out;
}

}  // namespace
}  // namespace railgrid
