/*
 * Hands the process's arguments to sonavel::run and exits with its result.
 */
#include "gtk/app.hpp"

int main(int argc, char** argv) { return sonavel::run(argc, argv); }
