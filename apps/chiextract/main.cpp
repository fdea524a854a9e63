// chiextract: chi(k) = absorption - background.
#include "driver/run.hpp"

int main(int argc, char** argv) { return main_with(kChiDifference, argc, argv); }
