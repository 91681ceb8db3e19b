/*
 * Hands the command line to TunletMain and returns its result unchanged.
 */
#include "app/program.h"

int main(int argc, char** argv) {
    return TunletMain(argc, argv);
}
