# Writes a pair of schedule files for two trains that run one route in
# opposite directions: `n` stops each, the right train's stations the left
# train's reversed. Times are mixed, the ends carry "*", the first stop line
# carries service days, the route crosses from one time zone (ET) into
# another (CT) halfway, and the trip runs into later days, at most day 8.
# Each train's times, counted as instants at their zones' offsets, never go
# back: 7 minutes a stop with a two-minute dwell, or for a long train as
# much as fits in 8 days (many stops then share a minute, and a dwell is
# cut to the next stop's arrival); the clocks go back an hour from ET into
# CT and forward an hour from CT into ET.
#
#   awk -v n=1000 -v left=L -v right=R -f bench/generate.awk
function pad(text, width) { return sprintf("%-" width "s", text) }
function stop_line(code, aday, atime, dday, dtime, zone, days,    line) {
  line = "  " code "  " aday "  " pad(atime, 6) dday "  " pad(dtime, 18)
  if (days == "") return line zone
  return line pad(zone, 3) " " days
}
function clock(minute,    h, m, half) {
  minute = minute % 1440
  h = int(minute / 60); m = minute % 60
  half = h < 12 ? "A" : "P"
  h = h % 12; if (h == 0) h = 12
  return sprintf("%d%02d%s", h, m, half)
}
function day(minute) { return 1 + int(minute / 1440) }
# The instant of stop i's arrival, as an ET clock shows it in minutes from
# the first day's midnight; the first stop's local time is 10:00 AM.
function instant(i, first_zone) {
  return 600 + (first_zone == "CT" ? 60 : 0) + int(i * step)
}
function local(minute, zone) { return zone == "CT" ? minute - 60 : minute }
function write(file, number, reversed,    i, k, code, zone, first, t, a, d, days) {
  printf "%-21s%s. Generated benchmark schedule\n", "BENCHMARK TRAIN", number > file
  printf "  Benchmark Express %s (PDF, generated)\n", number > file
  print "* Generated for timing; not a real train." > file
  first = reversed ? "CT" : "ET"
  for (i = 0; i < n; i++) {
    k = reversed ? n - 1 - i : i
    code = codes[1 + k % ncodes]
    zone = (k < n / 2) ? "ET" : "CT"
    t = instant(i, first)
    a = local(t, zone)
    d = t + 2
    if (d > instant(i + 1, first)) d = instant(i + 1, first)
    d = local(d, zone)
    days = (i == 0) ? "MoWeFrSa" : ""
    if (i == 0) print stop_line(code, "*", "*", day(d), clock(d), zone, days) > file
    else if (i == n - 1) print stop_line(code, day(a), clock(a), "*", "*", zone, days) > file
    else print stop_line(code, day(a), clock(a), day(d), clock(d), zone, days) > file
  }
  close(file)
}
BEGIN {
  ncodes = split("CHI SOB EKH WTI BYN TOL SKY ELY CLE ERI BUF ROC SYR UCA " \
                 "SDY ALB HUD RHI POU CRT NYP WAS BAL PHL TRE NWK", codes, " ")
  # The last arrival, an hour later for the train that starts in CT, falls
  # before the end of day 8: 11520 minutes.
  step = 7
  if (n > 1 && 7 * (n - 1) > 11519 - 660) step = (11519 - 660) / (n - 1)
  write(left, "48", 0)
  write(right, "49", 1)
}
