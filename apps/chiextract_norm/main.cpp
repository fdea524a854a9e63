// chiextract_norm: chi(k) = (absorption - background) / background.
#include "driver/run.hpp"

int main(int argc, char** argv) { return main_with(kChiNormalised, argc, argv); }
