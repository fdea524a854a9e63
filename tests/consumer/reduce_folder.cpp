// Reduces the run in a folder (its PARFILE and spectrum) and writes its
// files there, as a library user would.
#include <chiextract/chiextract.hpp>

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: reduce_folder FOLDER difference|normalised\n";
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    const chiextract::Parameters par = chiextract::read_parfile(folder / "PARFILE");
    const chiextract::Spectrum spectrum = chiextract::read_spectrum(folder / par.FNAME);
    const auto variant = std::string_view(argv[2]) == "normalised"
                             ? chiextract::Variant::normalised
                             : chiextract::Variant::difference;
    const chiextract::Reduction r = chiextract::reduce(par, spectrum, variant);
    chiextract::write_run(r, folder);
    std::cout << "chiextract " << chiextract::version() << ": S = " << r.S << ", "
              << r.passes.size() << " passes\n";
  } catch (const chiextract::Refusal& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
