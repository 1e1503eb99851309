#include "gtfs/csv_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "feed_read.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// The columns the direct reads below take.
constexpr Column kAbc[] = {{0, "a", true}, {1, "b", false}, {2, "c", false}};

// A ReadChunks that hands `text` over as a source would: the first chunk of
// `first` bytes, then chunks of `size`, then `failure` as what went wrong.
// `answers` gets what the reader answered to each chunk.
ReadChunks chunks_of(const std::string& text, size_t first, size_t size,
                     const std::string& failure = "",
                     std::vector<ChunkAnswer>* answers = nullptr) {
  return [=](const ChunkTake& take) {
    bool more = true;
    for (size_t at = 0; at < text.size();) {
      const size_t n = std::min(at == 0 ? first : size, text.size() - at);
      if (more) {
        const ChunkAnswer answer = take(text.data() + at, n);
        if (answers != nullptr) answers->push_back(answer);
        if (answer == ChunkAnswer::kEnough) break;
        more = answer == ChunkAnswer::kMore;
      }
      at += n;
    }
    return failure;
  };
}

// What read_csv_table makes of `chunks`: a line for each row taken,
// "LINE: A|B|C" (or "LINE: damaged"), then the message it returned.
std::string rows_of(const ReadChunks& chunks, bool thread) {
  std::string rows;
  const Status status = read_csv_table(
      "t.txt", kAbc, chunks,
      [&](const Row& row) {
        rows += std::to_string(row.line()) + ": ";
        if (row.damage() != RowDamage::kNone) {
          rows += "damaged\n";
          return Status();
        }
        for (size_t column = 0; column < std::size(kAbc); ++column) {
          rows += column == 0 ? "" : "|";
          rows += row[column];
        }
        rows += "\n";
        return Status();
      },
      thread);
  return rows + status.message();
}

// However a table's bytes are cut into chunks, its rows read the same, with
// the same lines: quoted line breaks (also one handed over chunks after its
// field's closing quote, blanks between), CR LF pairs, quotes, blank lines.
TEST(CsvTable, AnyChunksReadAlike) {
  const std::string table =
      "\xEF\xBB\xBF c ,a,b\r\n"
      "3,1,2\r\n"
      "\"x\ny\"   ,\"p,q\",\"say \"\"hi\"\"\"\n"
      "\r\n"
      "\n"
      ",\"two\r\nlines\",\n"
      "  ,  \n"
      "1,2,3,4\n"
      "last,\"\"\"\", end";
  const std::string expected =
      "2: 1|2|3\n"
      "3: p,q|say \"hi\"|x\ny\n"
      "7: two\r\nlines||\n"
      "10: damaged\n"
      "11: \"|end|last\n";
  for (bool thread : {false, true}) {
    EXPECT_EQ(expected, rows_of(chunks_of(table, table.size(), 1), thread));
    EXPECT_EQ(expected, rows_of(chunks_of(table, 3, 1), thread)) << "bytes";
    for (size_t first = 3; first < table.size(); ++first) {
      EXPECT_EQ(expected,
                rows_of(chunks_of(table, first, table.size()), thread))
          << "cut at " << first << ", thread " << thread;
    }
  }
}

// A field's line break counts where the field is handed over two chunks
// after its closing quote, blanks between.
TEST(CsvTable, QuotedLineBreakHandedOverLate) {
  const std::vector<std::string> chunks = {"a,b,c\nq,\"x\ny\"", "   ",
                                           ",\nr,s\n"};
  const ReadChunks read = [&](const ChunkTake& take) {
    for (const std::string& chunk : chunks) take(chunk.data(), chunk.size());
    return std::string();
  };
  for (bool thread : {false, true}) {
    EXPECT_EQ("2: q|x\ny|\n4: r|s|\n", rows_of(read, thread)) << thread;
  }
}

// A fault of the bytes ends the table with its line, after the rows before
// it; the reader then asks for the rest of the bytes to be read, and what
// the source says of them wins.
TEST(CsvTable, FaultsAfterTheRowsBeforeThem) {
  const struct {
    const char* table;
    const char* failure;
    const char* read;
  } cases[] = {
      {"a,b\n1,2\nx,\"y\n", "", "2: 1|2|\nt.txt:3: unclosed quote\n"},
      {"a,b\n1,2\nx,\"y\"z\n3,4\n", "",
       "2: 1|2|\nt.txt:3: malformed quoting\n"},
      {"b,c\n1,2\n", "", "t.txt:1: missing column \"a\"\n"},
      {"", "", "t.txt:1: missing column \"a\"\n"},
      {"a,b\n1,2\nx,\"y\"z\n3,4\n", "T in F: damaged",
       "2: 1|2|\nT in F: damaged\n"},
      {"a,b\n1,2\n", "F: t.txt: gone", "2: 1|2|\nF: t.txt: gone\n"},
  };
  for (const auto& c : cases) {
    for (bool thread : {false, true}) {
      std::vector<ChunkAnswer> answers;
      EXPECT_EQ(c.read,
                rows_of(chunks_of(c.table, 4, 4, c.failure, &answers), thread))
          << c.table << ", thread " << thread;
      // After a fault every chunk is asked for, none handed over.
      const auto check =
          std::find(answers.begin(), answers.end(), ChunkAnswer::kCheckRest);
      EXPECT_TRUE(std::all_of(answers.begin(), check, [](ChunkAnswer a) {
        return a == ChunkAnswer::kMore;
      })) << c.table;
      EXPECT_EQ(check == answers.end() ? 0u : 1u,
                static_cast<size_t>(answers.end() - check))
          << c.table;
    }
  }
}

// The caller's take ends the read: its failure, or what it throws, reaches
// the caller, and no row after it is taken.
TEST(CsvTable, TakeEndsTheRead) {
  std::string table = "a\n";
  for (int i = 0; i < 20000; ++i) table += std::to_string(i) + "\n";
  for (bool thread : {false, true}) {
    size_t taken = 0;
    const Status status = read_csv_table(
        "t.txt", kAbc, chunks_of(table, 100, 100),
        [&](const Row& row) {
          ++taken;
          return row[0] == "7" ? Status::failure("stop\n") : Status();
        },
        thread);
    EXPECT_EQ("stop\n", status.message()) << thread;
    EXPECT_EQ(8u, taken) << thread;
    taken = 0;
    EXPECT_THROW(static_cast<void>(read_csv_table(
                     "t.txt", kAbc, chunks_of(table, 100, 100),
                     [&](const Row& row) {
                       ++taken;
                       if (row[0] == "9000") throw std::bad_alloc();
                       return Status();
                     },
                     thread)),
                 std::bad_alloc)
        << thread;
    EXPECT_EQ(9001u, taken) << thread;
  }
}

// CSV as real feeds write it: each case gives stops.txt; its first stop
// must read as the case says, and the stop after it as Toledo, TOL.
TEST(ReadFeed, CsvQuirks) {
  static const struct {
    const char* what;
    const char* stops;
    const char* first_name;
    const char* first_code;
  } cases[] = {
      {"plain", "stop_id,stop_name,stop_code\nCHI,Chicago,\ns2,Toledo,TOL\n",
       "Chicago", ""},
      {"quoted comma",
       "stop_id,stop_name,stop_code\nCHI,\"Chicago, IL\",\ns2,Toledo,TOL\n",
       "Chicago, IL", ""},
      {"doubled quotes",
       "stop_id,stop_name,stop_code\nCHI,\"The \"\"Union\"\" Station\",\n"
       "s2,Toledo,TOL\n",
       "The \"Union\" Station", ""},
      {"line break in quotes",
       "stop_id,stop_name,stop_code\nCHI,\"Chicago\nUnion\",\ns2,Toledo,TOL\n",
       "Chicago\nUnion", ""},
      {"CR LF",
       "stop_id,stop_name,stop_code\r\nCHI,Chicago,CHX\r\ns2,Toledo,TOL\r\n",
       "Chicago", "CHX"},
      {"CR LF in quotes",
       "stop_id,stop_name,stop_code\r\nCHI,\"Chicago\r\nUnion\",\r\n"
       "s2,Toledo,TOL\r\n",
       "Chicago\r\nUnion", ""},
      {"byte-order mark",
       "\xEF\xBB\xBFstop_id,stop_name,stop_code\nCHI,Chicago,\ns2,Toledo,TOL\n",
       "Chicago", ""},
      {"columns in another order",
       "stop_code,stop_name,stop_id\nCHX,Chicago,CHI\nTOL,Toledo,s2\n",
       "Chicago", "CHX"},
      {"unknown columns",
       "zone_id,stop_id,stop_lat,stop_name,stop_lon,stop_code,wheelchair\n"
       "z,CHI,41.8,Chicago,-87.6,CHX,1\n,s2,,Toledo,,TOL,\n",
       "Chicago", "CHX"},
      {"blank trailing fields",
       "stop_id,stop_name,stop_code,stop_desc,stop_url\nCHI,Chicago\n"
       "s2,Toledo,TOL,,\n",
       "Chicago", ""},
      {"blanks around fields",
       "stop_id , stop_name,stop_code\n  CHI\t, \" Chicago\" ,  CHX \n"
       "s2 ,Toledo , TOL\n",
       "Chicago", "CHX"},
      {"blank lines",
       "stop_id,stop_name,stop_code\n\n\nCHI,Chicago,\n\ns2,Toledo,TOL\n\n",
       "Chicago", ""},
      {"a row of blanks",
       "stop_id,stop_name,stop_code\nCHI,Chicago,\n  \n"
       "s2,Toledo,TOL\n",
       "Chicago", ""},
      {"no line end at the end",
       "stop_id,stop_name,stop_code\nCHI,Chicago,\ns2,Toledo,TOL", "Chicago",
       ""},
      {"empty quoted fields",
       "stop_id,stop_name,stop_code\nCHI,\"\",\"\"\ns2,Toledo,TOL\n", "", ""},
      {"UTF-8 name",
       "stop_id,stop_name,stop_code\nCHI,Z\xC3\xBCrich HB,\ns2,Toledo,TOL\n",
       "Z\xC3\xBCrich HB", ""},
  };
  Tables tables = sample_feed();
  tables["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T48,9:00:00,9:00:00,CHI,1\nT48,10:00:00,10:00:00,s2,2\n";
  TempDir dir;
  for (const auto& c : cases) {
    tables["stops.txt"] = c.stops;
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        std::filesystem::remove_all(dir.file("feed"));
        const Read read = read_as(tables, zip, dir, threads);
        ASSERT_TRUE(read.ok) << c.what << ": " << read.err;
        ASSERT_EQ(2u, read.feed.stops.size()) << c.what;
        EXPECT_EQ("CHI", read.feed.stops[0].id) << c.what;
        EXPECT_EQ(c.first_name, read.feed.stops[0].name) << c.what;
        EXPECT_EQ(c.first_code, read.feed.stops[0].code) << c.what;
        EXPECT_EQ("s2", read.feed.stops[1].id) << c.what;
        EXPECT_EQ("Toledo", read.feed.stops[1].name) << c.what;
        EXPECT_EQ("TOL", read.feed.stops[1].code) << c.what;
      }
    }
  }
}

// Tables larger than one read: rows, quoted line breaks and CR LF pairs
// that straddle the reads stay whole, and lines count on.
TEST(ReadFeed, TablesLargerThanOneRead) {
  for (const char* line_end : {"\n", "\r\n"}) {
    for (unsigned threads : kThreadCounts) {
      Tables tables = sample_feed();
      tables["stop_times.txt"] =
          "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
          "T48,9:00:00,9:00:00,id0,1\nT48,10:00:00,10:00:00,s2,2\n";
      std::string stops = std::string("stop_id,stop_name,stop_code") + line_end;
      for (int i = 0; i < 5000; ++i) {
        stops += "id" + std::to_string(i) + ",\"Stop\n" + std::to_string(i) +
                 ", a name long enough\",C" + std::to_string(i) + line_end;
      }
      stops += std::string("s2,Toledo,TOL") + line_end + "x,y,z,w" + line_end;
      tables["stops.txt"] = stops;
      TempDir dir;
      const Read read = read_as(tables, true, dir, threads);
      ASSERT_TRUE(read.ok) << read.err;
      // Each stop takes two lines; the header one.
      EXPECT_EQ(
          "Warning:  stops.txt:10003: the row has more fields than the "
          "header; stop \"x\" left out\n",
          read.feed.warnings);
      EXPECT_EQ(5001u, read.feed.stops.size());
      tables["stops.txt"] = stops.substr(0, stops.rfind("x,y"));
      const Read good = read_as(tables, false, dir, threads);
      ASSERT_TRUE(good.ok) << good.err;
      ASSERT_EQ(5001u, good.feed.stops.size());
      for (int i = 0; i < 5000; ++i) {
        const Stop& stop = good.feed.stops[static_cast<size_t>(i)];
        ASSERT_EQ("id" + std::to_string(i), stop.id);
        ASSERT_EQ("Stop\n" + std::to_string(i) + ", a name long enough",
                  stop.name);
        ASSERT_EQ("C" + std::to_string(i), stop.code);
      }
    }
  }
}

// The line of a warning is where the bad row starts, counted over quoted
// line breaks, blank lines and CR LF line ends.
TEST(ReadFeed, ErrorLines) {
  static const struct {
    const char* what;
    const char* stop_times;
    const char* warnings;
  } cases[] = {
      {"after a quoted line break",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,note\n"
       "T48,21:30:00,21:30:00,chi-1,1,\"two\nlines\"\n"
       "T48,21:30,21:30:00,s3,2,\n",
       "Warning:  stop_times.txt:4: arrival_time \"21:30\" is not H:MM:SS; "
       "trip \"T48\" left out\n"},
      {"a bad row over two lines",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,note\n"
       "T48,21:30:00,21:30:00,chi-1,1,\n"
       "T48,21:30:00,x,s3,2,\"two\nlines\"\n",
       "Warning:  stop_times.txt:3: departure_time \"x\" is not H:MM:SS; "
       "trip \"T48\" left out\n"},
      {"CR LF and blank lines",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\r\n"
       "\r\n"
       "T48,21:30:00,21:30:00,chi-1,1\r\n"
       "\r\n"
       "T48,21:30:00,21:30:00,nowhere,2\r\n",
       "Warning:  stop_times.txt:5: unknown stop_id \"nowhere\"; trip "
       "\"T48\" left out\n"},
      {"CR LF inside quotes",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,note\r\n"
       "T48,21:30:00,21:30:00,chi-1,1,\"a\r\nb\r\nc\"\r\n"
       "T9,21:30:00,21:30:00,s3,2,\r\n",
       "Warning:  stop_times.txt:5: unknown trip_id \"T9\"; row left out\n"},
      {"lone CR line ends",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\r"
       "T48,21:30:00,21:30:00,chi-1,1\r"
       "T48,21:30:00,21:30:00,chi-1,x\r",
       "Warning:  stop_times.txt:3: stop_sequence \"x\" is not a number; "
       "trip \"T48\" left out\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const Tables tables = with(sample_feed(), "stop_times.txt", c.stop_times);
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        const Read read = read_as(tables, zip, dir, threads);
        ASSERT_TRUE(read.ok) << c.what << ": " << read.err;
        EXPECT_EQ(c.warnings, read.feed.warnings) << c.what;
      }
    }
  }
}

// A field longer than kMaxFieldBytes, in any column, damages its row,
// whether it ends within one read of the table or runs on over many: the
// rest of the row is passed over, quotes, line breaks and all, and the next
// row read. One in the header ends the read; one of kMaxFieldBytes is read.
TEST(ReadFeed, FieldsLongerThanTheBound) {
  const std::string bound(kMaxFieldBytes, 'a');
  const std::string over = bound + "a";
  // Past the room the parser is given: passed over, not handed over.
  const std::string far(kMaxFieldBytes + 1000, 'f');
  const std::string header = "stop_id,stop_name,stop_desc\n";
  const std::string rows = "CHI,Chicago,\nchi-1,Platform,\n";
  const std::string s2_left_out =
      "Warning:  stops.txt:4: a field longer than 65536 bytes; stop \"s2\" "
      "left out\n";
  const std::string t48_left_out =
      "Warning:  stop_times.txt:3: unknown stop_id \"s2\"; trip \"T48\" left "
      "out\n";
  std::string crlf_breaks;
  for (int i = 0; i < 40000; ++i) crlf_breaks += "\r\n";
  const struct {
    const char* what;
    std::string stops;
    const char* err;       // nullptr: read, with these warnings
    std::string warnings;  // the stops kept are CHI, chi-1 and s3
  } cases[] = {
      {"a used column, one byte over",
       header + rows + "s2," + over + ",\ns3,Cleveland,\n", nullptr,
       s2_left_out + t48_left_out},
      {"an unused column, one byte over, at the end",
       header + rows + "s3,Cleveland,\ns2,Toledo," + over, nullptr,
       "Warning:  stops.txt:5: a field longer than 65536 bytes; stop \"s2\" "
       "left out\n" +
           t48_left_out},
      {"an unused column at the bound",
       header + rows + "s2,Toledo," + bound + "\ns3,Cleveland,\n", nullptr, ""},
      {"quoted, with quotes, commas and fields after it",
       header + rows + "s2,Toledo,\"" + far + "\"\"a,\"\"\" , \"x\",y\n" +
           "s3,Cleveland,\n",
       nullptr, s2_left_out + t48_left_out},
      {"just over, quoted, with quotes",
       header + rows + "s2,Toledo,\"" + over + "\"\"a,\"\"\" , \"x\",y\n" +
           "s3,Cleveland,\n",
       nullptr, s2_left_out + t48_left_out},
      {"the first field of its row",
       header + rows + over + ",Toledo,\ns3,Cleveland,\n", nullptr,
       "Warning:  stops.txt:4: a field longer than 65536 bytes; row left "
       "out\n" +
           t48_left_out},
      {"the header", "stop_id,stop_name," + over + "\n" + rows,
       "stops.txt:1: a field longer than 65536 bytes\n", ""},
      {"many reads long, in an unused column",
       header + rows + "s2,Toledo," + std::string(size_t{20} << 20, 'b') +
           "\ns3,Cleveland,\n",
       nullptr, s2_left_out + t48_left_out},
      {"many reads long, quoted line breaks counted",
       header + rows + "s2,\"" + std::string(size_t{20} << 20, '\n') +
           "\",\ns3,Cleveland,\nx,y,z,w\n",
       nullptr,
       s2_left_out +
           "Warning:  stops.txt:20971526: the row has more fields than the "
           "header; stop \"x\" left out\n" +
           t48_left_out},
      {"CR LF line breaks, and a quoted one after",
       header + rows + "s2,\"" + crlf_breaks + "\",\"x\ny\"\r\n" +
           "s3,Cleveland,\nx,y,z,w\n",
       nullptr,
       s2_left_out +
           "Warning:  stops.txt:40007: the row has more fields than the "
           "header; stop \"x\" left out\n" +
           t48_left_out},
      {"a quote in an unquoted field after it",
       header + rows + "s2,Toledo," + far + "a\"b\ns3,Cleveland,\n",
       "stops.txt:4: malformed quoting\n", ""},
      {"text after its closing quote",
       header + rows + "s2,Toledo,\"" + far + "\" x\ns3,Cleveland,\n",
       "stops.txt:4: malformed quoting\n", ""},
      {"its quote left open", header + rows + "s2,Toledo,\"" + far + "\n",
       "stops.txt:4: unclosed quote\n", ""},
  };
  Tables feed = sample_feed();
  feed["stop_times.txt"] =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T48,9:00:00,9:00:00,CHI,1\nT48,10:00:00,10:00:00,s2,2\n";
  TempDir dir;
  for (const auto& c : cases) {
    const Tables tables = with(feed, "stops.txt", c.stops);
    for (bool zip : {false, true}) {
      for (unsigned threads : kThreadCounts) {
        std::filesystem::remove_all(dir.file("feed"));
        const Read read = read_as(tables, zip, dir, threads);
        if (c.err == nullptr) {
          ASSERT_TRUE(read.ok) << c.what << ": " << read.err;
          EXPECT_EQ(c.warnings, read.feed.warnings) << c.what;
          std::string ids;
          for (const Stop& stop : read.feed.stops) ids += stop.id + " ";
          EXPECT_EQ(c.warnings.empty() ? "CHI chi-1 s2 s3 " : "CHI chi-1 s3 ",
                    ids)
              << c.what;
        } else {
          EXPECT_FALSE(read.ok) << c.what;
          EXPECT_EQ(c.err, read.err) << c.what << (zip ? " (zip)" : "");
        }
      }
    }
  }
}

// A zip of some 100 KB whose stops.txt holds a value of 100 MB in a column
// the reader does not use leaves out that value's row, and is read in
// bounded memory.
TEST(ReadFeed, ZipFieldBomb) {
  std::string stops = "stop_id,stop_name,stop_desc\nCHI,Chicago,";
  stops.append(size_t{100} << 20, 'x');
  stops += "\ns2,Toledo,\n";
  const std::string bytes = zip_of(with(sample_feed(), "stops.txt", stops));
  stops = std::string();
  ASSERT_LT(bytes.size(), size_t{1} << 20);
  for (unsigned threads : kThreadCounts) {
    Feed feed;
    const Status status =
        read_zip_bytes(bytes, "feed.zip", &feed, ReadOptions{threads, {}});
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(
        "Warning:  stops.txt:2: a field longer than 65536 bytes; stop \"CHI\" "
        "left out\n"
        "Warning:  stop_times.txt:2: unknown stop_id \"chi-1\"; trip \"T48\" "
        "left out\n"
        "Warning:  stop_times.txt:7: unknown stop_id \"NYP\"; trip \"T49\" "
        "left out\n"
        "Warning:  stop_times.txt:11: unknown stop_id \"CHI\"; trip \"BUS7\" "
        "left out\n",
        feed.warnings)
        << threads;
    ASSERT_EQ(1u, feed.stops.size());
    EXPECT_EQ("Toledo", feed.stops[0].name);
  }
}

}  // namespace
}  // namespace railgrid::gtfs
