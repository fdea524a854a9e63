// Runs a fuzz harness on input files without libFuzzer and without any
// instrumentation, timing each one. The sanitizers and the coverage hooks
// slow a run down some forty times, so an input that times out under the
// fuzzer is replayed here to tell a slow input from a hang of the program as
// it ships. Exit status 0 when every input ran; a broken invariant aborts.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Only some harnesses have one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  // All inputs are read first: a harness's initialisation may change the
  // current directory.
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot open %s\n", argv[i]);
      return 2;
    }
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(inputs[i].data()), inputs[i].size());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("replay: %s: %.3f s\n", argv[i + 1], took.count());
  }
  return 0;
}
