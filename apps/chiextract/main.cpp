// chiextract: chi(k) = absorption - background.
#include "program.hpp"

int main(int argc, char** argv) { return main_with(chiextract::Variant::difference, argc, argv); }
