#include "app/run.h"

int main() {
    trevalune::run();
}
