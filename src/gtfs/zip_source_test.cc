/*
 * Tests how a GTFS feed is read from a directory and from a zip. Each test builds its input from
 * the sample feed, as a table map that is written to a temporary directory or packed into a string
 * of zip bytes. The first test drives the table source directly and checks the chunks it hands to
 * a callback; the others go through the whole feed reader and compare its outcome or exact
 * message. Damage is made by cutting or patching zip bytes at offsets found from the zip format's
 * own headers. Where thread counts are looped over, the message must be the same for each of them.
 */
#include "gtfs/zip_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "feed_read.h"
#include "gtfs/feed.h"
#include "test_feed.h"
#include "test_util.h"

namespace railgrid::gtfs {
namespace {

// A table of many chunks is handed over whole and in order, from a zip
// (inflated ahead on a thread, or not) and from a directory; a reader that
// has enough stops the hand-over, whichever side inflates.
TEST(TableSource, HandsATableOverInOrder) {
  std::string stops = "stop_id,stop_name\n";
  // The bound is on bytes, not rows, so the table ends with a whole row at or just past 3 MiB. Row
  // 3, for example, is "s3,Stop 21", and the running number keeps the rows distinct, so chunks
  // that were swapped or repeated would show in the comparison.
  for (int i = 0; stops.size() < (size_t{3} << 20); ++i) {
    stops += 's';
    stops += std::to_string(i);
    stops += ",Stop ";
    stops += std::to_string(i * 7);
    stops += '\n';
  }
  const Tables tables = with(sample_feed(), "stops.txt", stops);
  TempDir dir;
  write_feed_directory(dir.file("feed"), tables);
  write_feed_zip(dir.file("feed.zip"), tables);
  for (const char* feed : {"feed", "feed.zip"}) {
    std::unique_ptr<TableSource> source;
    ASSERT_TRUE(TableSource::open(dir.file(feed), &source).ok()) << feed;
    EXPECT_TRUE(source->has("stops.txt")) << feed;
    EXPECT_FALSE(source->has("shapes.txt")) << feed;
    EXPECT_EQ(stops.size(), source->size("stops.txt")) << feed;
    // One source serves all four reads of a feed: a whole one and a stopped one, first with ahead
    // set and then without. The second whole read therefore also checks that a hand-over stopped
    // early leaves the source able to start again from the table's first byte.
    for (bool ahead : {true, false}) {
      std::string read;
      size_t chunks = 0;
      EXPECT_EQ("", source->read("stops.txt", ahead,
                                 [&](const char* data, size_t size) {
                                   read.append(data, size);
                                   ++chunks;
                                   return ChunkAnswer::kMore;
                                 }))
          << feed;
      // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 3 MiB.
      EXPECT_TRUE(read == stops) << feed << ", " << ahead;
      // At least 21 chunks for some 3 MiB means an average of at most about 150,000 bytes each, so
      // a source that gave the table in one piece would fail here.
      EXPECT_LT(20u, chunks) << feed;
      chunks = 0;
      EXPECT_EQ("", source->read("stops.txt", ahead, [&](const char*, size_t) {
        // The count is raised before it is compared: the first call answers kMore, the second
        // kEnough. A final count of exactly 2 shows that no further chunk was delivered after the
        // stop.
        return ++chunks == 2 ? ChunkAnswer::kEnough : ChunkAnswer::kMore;
      })) << feed;
      EXPECT_EQ(2u, chunks) << feed << ", " << ahead;
    }
  }
}

TEST(ReadFeed, ZipFaults) {
  TempDir dir;
  const std::string zip = zip_of(sample_feed());
  // The err texts start with the bare file name; dir.file() puts the directory's path before them
  // when they are compared. An end record without a comment takes 22 bytes, so the cut of 40
  // removes it and 18 bytes before it, while the cut of one byte leaves it incomplete.
  const struct {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"not a zip", "stop_id,stop_name\n",
       "feed.zip: not a readable zip file: Not a zip archive\n"},
      {"empty file", "",
       "feed.zip: not a readable zip file: Not a zip archive\n"},
      {"cut short", zip.substr(0, zip.size() / 2),
       "feed.zip: not a readable zip file: damaged or cut off\n"},
      {"cut after its first bytes", zip.substr(0, 10),
       "feed.zip: not a readable zip file: damaged or cut off\n"},
      {"cut in its directory", zip.substr(0, zip.size() - 40),
       "feed.zip: not a readable zip file: damaged or cut off\n"},
      {"cut by one byte", zip.substr(0, zip.size() - 1),
       "feed.zip: not a readable zip file: damaged or cut off\n"},
  };
  for (const auto& c : cases) {
    dir.write("feed.zip", c.bytes);
    Feed feed;
    const Status status = read_feed(dir.file("feed.zip"), &feed);
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_EQ(1, status.exit_status()) << c.what;
    EXPECT_EQ(dir.file(c.err), status.message()) << c.what;
  }
  Feed feed;
  const Status missing = read_feed(dir.file("nothing.zip"), &feed);
  EXPECT_EQ(dir.file("nothing.zip: No such file or directory\n"),
            missing.message());
}

// A stored (uncompressed) entry whose bytes are changed fails its check.
TEST(ReadFeed, CorruptEntry) {
  std::string bytes = zip_of(sample_feed(), true);
  const size_t at = bytes.find("Great Lakes Express");
  ASSERT_NE(std::string::npos, at);
  // The entry is stored, so its text can be found in the zip as it stands. Replacing one letter
  // keeps all lengths and offsets right and the table well formed, which leaves the checksum as
  // what gives the change away.
  bytes[at] = 'g';
  for (unsigned threads : kThreadCounts) {
    Feed feed;
    const Status status =
        read_zip_bytes(bytes, "feed.zip", &feed, ReadOptions{threads, {}});
    EXPECT_FALSE(status.ok()) << threads;
    EXPECT_EQ("routes.txt in feed.zip: the zip's data is damaged\n",
              status.message())
        << threads;
  }
}

// The offset in the zip `bytes` of the data of the entry `name` (its local
// header's name field is followed by its extra field, then the data).
size_t entry_data(const std::string& bytes, const std::string& name) {
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 1)) {
    // Reads a two-byte little-endian field of the header at `at`. The casts to unsigned char
    // matter where char is signed: a byte of 0x80 or more would otherwise widen to a huge value.
    auto number = [&](size_t offset) {
      return static_cast<size_t>(
                 static_cast<unsigned char>(bytes[at + offset])) |
             static_cast<size_t>(
                 static_cast<unsigned char>(bytes[at + offset + 1]))
                 << 8;
    };
    // The compare alone would also accept a longer name that begins with `name`, hence the length
    // check. It runs first, so the fields are read only where a header and name are known to fit
    // in the bytes.
    if (bytes.compare(at + 30, name.size(), name) == 0 &&
        number(26) == name.size()) {
      return at + 30 + name.size() + number(28);
    }
  }
  return std::string::npos;
}

// Damaged data in an entry is the zip's fault, said as such, whatever its
// inflated bytes would make of the table: the entry is read to its end
// before a fault of its rows is told.
TEST(ReadFeed, DamagedZipData) {
  Tables tables = sample_feed();
  // Some 20 reads of stop times, T48's rows again and again.
  std::string stop_times = tables["stop_times.txt"];
  // Each round adds the same 27 bytes, so it takes roughly 48,500 rows to reach the 1,310,720
  // bytes asked for.
  const std::string more = "T49,11:50:00,12:00:00,s4,2\n";
  while (stop_times.size() < (size_t{20} << 16)) stop_times += more;
  tables["stop_times.txt"] = stop_times;
  const std::string compressed = zip_of(tables);
  const std::string stored = zip_of(tables, true);
  const size_t data = entry_data(compressed, "stop_times.txt");
  const size_t stored_data = entry_data(stored, "stop_times.txt");
  ASSERT_NE(std::string::npos, data);
  ASSERT_NE(std::string::npos, stored_data);
  auto changed = [](std::string bytes, size_t at, char to) {
    bytes[at] = to;
    return bytes;
  };
  // Flipping a bit changes the byte whatever it was, which suits compressed data whose values are
  // not known here; assigning a fixed character might leave it as it is. Both helpers take the zip
  // by value, so the cases don't build on each other's damage.
  auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  // The CRC of stop_times.txt, in its local header and the directory.
  std::string bad_crc = compressed;
  // Steps back over the 14-byte name and the 30-byte fixed header, 44 bytes in all. This lands on
  // the local header only while the entry has no extra field.
  const size_t local = data - 30 - std::string("stop_times.txt").size();
  size_t entry = bad_crc.find("PK\x01\x02");
  ASSERT_NE(std::string::npos, entry);
  // In a directory record the name starts at byte 46. The assertion in the loop ends the test when
  // no record matches, before an offset of npos is used.
  while (bad_crc.compare(entry + 46, 14, "stop_times.txt") != 0) {
    entry = bad_crc.find("PK\x01\x02", entry + 1);
    ASSERT_NE(std::string::npos, entry);
  }
  // The CRC starts at byte 14 of a local header and at byte 16 of a directory record. Both copies
  // get the same change, so a reader finds a wrong value whichever one it checks against.
  for (size_t i : {local + 14, entry + 16}) bad_crc[i] ^= 0x01;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a byte flipped early in the compressed data",
       flipped(compressed, data + 2)},
      {"a byte flipped mid-way", flipped(compressed, data + 300)},
      {"a bad CRC", bad_crc},
      {"a stored quote out of place, long before the end",
       changed(stored, stored_data + 70, '"')},
      {"a stored header that lacks a column",
       changed(stored, stored_data + 1, 'x')},
      {"a stored row of an unknown stop",
       changed(stored, stored_data + 80, 'q')},
  };
  for (const auto& c : cases) {
    for (unsigned threads : kThreadCounts) {
      Feed feed;
      const Status status =
          read_zip_bytes(c.bytes, "feed.zip", &feed, ReadOptions{threads, {}});
      EXPECT_EQ("stop_times.txt in feed.zip: the zip's data is damaged\n",
                status.message())
          << c.what << ", " << threads;
      EXPECT_EQ(1, status.exit_status()) << c.what;
    }
  }
}

// A zip's tables may sit in one folder: the one that holds stop_times.txt.
TEST(ReadFeed, ZipFolders) {
  // The folder is put before the name as it is, so it must bring its own closing slash: "gtfs/"
  // gives "gtfs/stops.txt".
  auto in = [](const std::string& folder, const Tables& tables) {
    Tables moved;
    for (const auto& [name, contents] : tables) moved[folder + name] = contents;
    return moved;
  };
  auto both = [](Tables a, const Tables& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Tables feed = sample_feed();
  // This feed's trips table is a header alone. If it were read in place of the sample, the count
  // of three trips below would fail.
  const Tables other = with(feed, "trips.txt", "route_id,service_id,trip_id\n");
  const Tables mac = {{"__MACOSX/gtfs/stop_times.txt", "junk"},
                      {"__MACOSX/._stop_times.txt", "junk"}};
  // The expected messages fix the order and length of the folder list: sorted by name whatever
  // order they were added in, three at most, then a count of the rest, so five folders give a/,
  // b/, c/ and 2 more. In the last case stop_times.txt settles on gtfs/, and the agency.txt at the
  // top does not stand in for the one lacking there.
  const struct {
    const char* what;
    Tables tables;
    const char* err;  // nullptr: the sample's three trips are read
  } cases[] = {
      {"at the top", both(feed, in("old/", other)), nullptr},
      {"in a folder", in("gtfs/", feed), nullptr},
      {"in a folder's folder", in("feed-2025/gtfs/", feed), nullptr},
      {"beside __MACOSX", both(in("gtfs/", feed), mac), nullptr},
      {"two folders", both(in("b/", feed), in("a/", other)),
       "feed.zip: the zip holds stop_times.txt in more than one folder: a/, "
       "b/\n"},
      {"five folders",
       both(both(in("e/", feed), in("d/", feed)),
            both(in("c/", feed), both(in("b/", feed), in("a/", feed)))),
       "feed.zip: the zip holds stop_times.txt in more than one folder: a/, "
       "b/, c/ and 2 more\n"},
      {"a folder named with a control character",
       both(in("b/", feed), in("a\tb/", other)),
       "feed.zip: the zip holds stop_times.txt in more than one folder: "
       "a\\x09b/, b/\n"},
      {"a table outside the folder",
       both(without(in("gtfs/", feed), "gtfs/agency.txt"),
            {{"agency.txt", feed.at("agency.txt")}}),
       "feed.zip: missing table agency.txt\n"},
  };
  for (const auto& c : cases) {
    Feed read;
    const Status status = feed_of(c.tables, &read);
    if (c.err == nullptr) {
      // An assertion rather than an expectation, since the counts below mean nothing for a feed
      // that failed to load.
      ASSERT_TRUE(status.ok()) << c.what << ": " << status.message();
      EXPECT_EQ(3u, read.trips.size()) << c.what;
      EXPECT_EQ(9u, read.stop_times.size()) << c.what;
    } else {
      EXPECT_EQ(c.err, status.message()) << c.what;
    }
  }
}

}  // namespace
}  // namespace railgrid::gtfs
