# Writes a GTFS feed's tables into the directory `dir` (which must exist):
# `trains` trains of `stops` stops each, in pairs that run one route both
# ways (train 2k down, 2k+1 up), 100 trains a route, over 2,000 stations
# whose routes overlap. The agency runs in America/Chicago; the stations of
# every second route lie in America/New_York, so times are converted across
# zones, and trains run past midnight. The defaults make 1,000,000
# stop_times.txt rows: 10,000 trains of 100 stops.
#
# With `removed`, every trip shares one service that runs daily from
# 2026-12-22, and calendar_dates.txt removes that many days from it, from
# 2026-12-22 on: the first run of each trip lies past all of them.
#
#   awk -v dir=DIR [-v trains=10000] [-v stops=100] [-v removed=N] \
#       -f bench/generate_feed.awk
function hms(seconds) {
  return sprintf("%d:%02d:%02d", int(seconds / 3600), int(seconds / 60) % 60,
                 seconds % 60)
}
function station(route, i) { return (route * 20 + i) % 2000 }
# The date `z` days after 1970-01-01, as YYYYMMDD.
function ymd(z,    era, doe, yoe, doy, mp, d, m, y) {
  z += 719468
  era = int(z / 146097)
  doe = z - era * 146097
  yoe = int((doe - int(doe / 1460) + int(doe / 36524) - int(doe / 146096)) / 365)
  y = yoe + era * 400
  doy = doe - (365 * yoe + int(yoe / 4) - int(yoe / 100))
  mp = int((5 * doy + 2) / 153)
  d = doy - int((153 * mp + 2) / 5) + 1
  m = mp < 10 ? mp + 3 : mp - 9
  if (m <= 2) ++y
  return sprintf("%04d%02d%02d", y, m, d)
}
BEGIN {
  if (trains == "") trains = 10000
  if (stops == "") stops = 100
  printf "agency_id,agency_name,agency_url,agency_timezone\n" > dir "/agency.txt"
  printf "A,Bench Rail,https://example.com,America/Chicago\n" > dir "/agency.txt"
  printf "stop_id,stop_name,stop_lat,stop_lon,stop_timezone\n" > dir "/stops.txt"
  for (s = 0; s < 2000; ++s) {
    printf "S%d,\"Station %d, Benchville\",41.%04d,-87.%04d,%s\n", s, s, s, s,
           (int(s / 20) % 2 ? "America/New_York" : "") > dir "/stops.txt"
  }
  routes = int((trains + 99) / 100)
  printf "route_id,agency_id,route_short_name,route_long_name,route_type\n" > dir "/routes.txt"
  for (r = 0; r < routes; ++r) {
    printf "R%d,A,R%d,Bench Line %d,2\n", r, r, r > dir "/routes.txt"
  }
  printf "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n" > dir "/calendar.txt"
  if (removed != "") {
    # 2026-12-22 is day 20809.
    printf "WK,1,1,1,1,1,1,1,20261222,%s\n", ymd(20809 + removed + 365) > dir "/calendar.txt"
    printf "service_id,date,exception_type\n" > dir "/calendar_dates.txt"
    for (i = 0; i < removed; ++i) {
      printf "WK,%s,2\n", ymd(20809 + i) > dir "/calendar_dates.txt"
    }
  } else {
    printf "WK,1,1,1,1,1,0,0,20260101,20271231\n" > dir "/calendar.txt"
  }
  printf "SA,0,0,0,0,0,1,1,20260101,20271231\n" > dir "/calendar.txt"
  printf "route_id,service_id,trip_id,trip_short_name\n" > dir "/trips.txt"
  printf "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n" > dir "/stop_times.txt"
  for (t = 0; t < trains; ++t) {
    route = int(t / 100)
    printf "R%d,%s,T%d,Train %d\n", route, (removed != "" || t % 4 < 2 ? "WK" : "SA"), t, t > dir "/trips.txt"
    start = 5 * 3600 + (t % 100) * 600
    for (i = 0; i < stops; ++i) {
      at = start + i * 660
      s = (t % 2 == 0) ? station(route, i) : station(route, stops - 1 - i)
      printf "T%d,%s,%s,S%d,%d\n", t, hms(at), hms(at + 60), s, i + 1 > dir "/stop_times.txt"
    }
  }
}
