// chiextract_norm: chi(k) = (absorption - background) / background.
#include "program.hpp"

int main(int argc, char** argv) { return chiextract::detail::main_with(chiextract::Variant::normalised, argc, argv); }
