// chiextract_norm: chi(k) = (absorption - background) / background.
#include "program.hpp"

int main(int argc, char** argv) { return main_with(chiextract::Variant::normalised, argc, argv); }
