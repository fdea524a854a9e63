// chiextract-prep: a raw beamline file becomes a spectrum file and a PARFILE.
#include <iostream>

#include "chiextract/prep.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  try {
    chiextract::prepare(argv[argc - 1], {});
  } catch (const chiextract::Refusal& e) {
    std::cout << e.what() << '\n';
    return 1;
  }
  return 0;
}
