// chiextract: chi(k) = absorption - background.
#include "program.hpp"

int main(int argc, char** argv) { return chiextract::detail::main_with(chiextract::Variant::difference, argc, argv); }
