/*
 * Sorts indices rather than the vectors themselves, so each mu stays with its energy, then
 * averages runs of equal energies into new vectors.
 */
#include "prep/equal_energies.hpp"

#include <algorithm>
#include <numeric>

namespace chiextract::beamline {

int sort_and_merge(std::vector<double>& energy, std::vector<double>& mu) {
  const std::size_t n = energy.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Most scans come in order already: their order is the one a stable sort gives.
  if (!std::is_sorted(energy.begin(), energy.end()))
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return energy[a] < energy[b]; });
  std::vector<double> e_out, mu_out;
  e_out.reserve(n);
  mu_out.reserve(n);
  // Energies 3, 1, 3 with mu 4, 2, 6 become 1, 3 with 2, 5, and 1 is returned. A finite energy
  // equals itself, so j passes i.
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    double sum = 0;
    while (j < n && energy[order[j]] == energy[order[i]]) sum += mu[order[j++]];
    e_out.push_back(energy[order[i]]);
    mu_out.push_back(sum / static_cast<double>(j - i));
    i = j;
  }
  // Counted before e_out is moved from.
  const int merged = static_cast<int>(n - e_out.size());
  energy = std::move(e_out);
  mu = std::move(mu_out);
  return merged;
}

}  // namespace chiextract::beamline
