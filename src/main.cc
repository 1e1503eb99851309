/*
 * Passes the command line to railgrid::run, whose result becomes the exit status.
 */
#include "driver.h"

int main(int argc, char** argv) { return railgrid::run(argc, argv); }
