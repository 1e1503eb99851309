/*
 * Hands the command line to run(), whose result becomes the exit status.
 */
#include "gtfs/driver.h"

int main(int argc, char** argv) { return railgrid::gtfs::run(argc, argv); }
