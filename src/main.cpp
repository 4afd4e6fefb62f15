/*
 * Calls trevalune::run and exits with 0 once it returns.
 */
#include "run.h"

int main() { trevalune::run(); }
