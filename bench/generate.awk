# Writes a pair of schedule files for two trains that run one route in
# opposite directions: `n` stops each, the right train's stations the left
# train's reversed. Times are mixed, the ends carry "*", the first stop line
# carries service days, the route crosses from one time zone into another
# halfway, and the trip runs into a second day.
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
function day(minute) { return 1 + int(minute / 1440) % 5 }
function write(file, number, reversed,    i, k, code, zone, t, a, d, days) {
  printf "%-21s%s. Generated benchmark schedule\n", "BENCHMARK TRAIN", number > file
  printf "  Benchmark Express %s (PDF, generated)\n", number > file
  print "* Generated for timing; not a real train." > file
  for (i = 0; i < n; i++) {
    k = reversed ? n - 1 - i : i
    code = codes[1 + k % ncodes]
    zone = (k < n / 2) ? "ET" : "CT"
    t = 600 + 7 * i
    a = clock(t); d = clock(t + 2)
    days = (i == 0) ? "MoWeFrSa" : ""
    if (i == 0) print stop_line(code, "*", "*", day(t), d, zone, days) > file
    else if (i == n - 1) print stop_line(code, day(t), a, "*", "*", zone, days) > file
    else print stop_line(code, day(t), a, day(t + 2), d, zone, days) > file
  }
  close(file)
}
BEGIN {
  ncodes = split("CHI SOB EKH WTI BYN TOL SKY ELY CLE ERI BUF ROC SYR UCA " \
                 "SDY ALB HUD RHI POU CRT NYP WAS BAL PHL TRE NWK", codes, " ")
  write(left, "48", 0)
  write(right, "49", 1)
}
