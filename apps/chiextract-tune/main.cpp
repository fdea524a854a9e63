// chiextract-tune: a spectrum's parameters chosen by looking. It serves a
// page on 127.0.0.1 whose controls (the PARFILE values, E0 for a raw file)
// reduce the spectrum again at every change and redraw its figures; Save
// writes what the programs would. It prints the page's address on standard
// output; a refusal is one message on standard error and exit status 1.
#include <CLI/CLI.hpp>

#include <spawn.h>
#include <sys/wait.h>

#include <iostream>
#include <string>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "accepted_numbers.hpp"
#include "parse_command_line.hpp"
#include "results/results_file.hpp"
#include "tune/server.hpp"
#include "tune/session.hpp"

namespace results = chiextract::results;
namespace tune = chiextract::tune;

// POSIX leaves it to the program to declare environ. It has to stand outside the unnamed
// namespace, where the same line would declare another variable, local to this file, and not the C
// library's.
extern char** environ;

namespace {

constexpr const char* kFooter = R"(PATH is a folder holding a PARFILE and its spectrum (what chiextract-prep writes, or a
run folder), a batch output folder of chiextract-batch (its spectra listed, refused and
flagged ones first; Save writes OUT/tune.csv for chiextract-batch --list), a results file
OUT.h5 of chiextract-batch --list --results (listed the same way, each spectrum read again
from the list, refused when the list is gone or changed; Save writes OUT.tune.csv), a results
file of chiextract-batch F.h5 --results (each spectrum read again from F.h5, refused when it is
gone or changed; Save writes OUT.tune.PARFILE for the batch of F.h5), or a raw beamline
file that chiextract-prep reads (prepared with the options below; Save writes NAME.dat,
PARFILE, NAME.prep.json and the run's files into --dir).

The page is served on 127.0.0.1 only; its address holds a token without which every request
is refused. The server stops on Ctrl-C, and --idle seconds after the page was closed.

Examples:
  chiextract-tune examples/feo                        a prepared spectrum
  chiextract-tune --no-open series                    a batch's output, address printed only
  chiextract-tune --trans i0 itrans --dir pt pt_metal_rt.xdi)";

// Turns the values of a two-value option into the optional pair the preparation takes: {"i0",
// "itrans"} becomes an array of two strings, and any other length, empty included, becomes
// nullopt. It serves strings for --trans and --fluo and doubles for --pre and --post.
template <class T>
std::optional<std::array<T, 2>> pair_of(const std::vector<T>& v) {
  if (v.size() != 2) return std::nullopt;
  return std::array<T, 2>{v[0], v[1]};
}

// Hands the address to the desktop's browser (xdg-open); says so when it
// cannot, the address being printed anyway.
void open_in_browser(const std::string& address) {
  // The list must end in a null pointer, as for exec. The pointer from c_str() holds because
  // address outlives the call.
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawnp looks xdg-open up in PATH and returns an error number, not -1 with errno. It does
  // not wait for the program to end, so the caller goes on at once; only a failure to start is
  // told here. The const_cast is needed because the parameter is an array of char*, not of const
  // char*.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    std::cerr << "chiextract-tune: no browser opened (xdg-open not found): open the address above\n";
}

// Reads the command line, fills the server's and the session's options, then serves until stopped.
// Returns 0 after a normal stop or a help text and 2 for a bad command line; a Refusal passes
// through to main.
int run(int argc, char** argv) {
  CLI::App app{"chiextract-tune: choose a spectrum's parameters by looking, every change "
               "reduced by chiextract at once",
               "chiextract-tune"};
  app.footer(kFooter);
  app.set_version_flag("--version", "chiextract-tune " + std::string(chiextract::version()));
  app.get_formatter()->column_width(30);

  std::vector<std::string> paths;
  bool no_open = false;
  tune::ServerOptions server;
  tune::SessionOptions session;
  std::string dir, mu;
  std::vector<std::string> trans, fluo;
  double e0 = 0, dspacing = 0;
  app.add_option("PATH", paths, "prepared or run folders, batch output folders, results files of a list, raw beamline files")
      ->required();
  app.add_flag("--no-open", no_open, "print the page's address only, open no browser");
  app.add_option("--port", server.port, "listen on this port of 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(0, 65535));
  // capture_default_str reads idle_seconds now, so the help shows the default set in ServerOptions
  // and no second copy of it is kept here.
  app.add_option("--idle", server.idle_seconds,
                 "stop this many seconds after the last request of the page (0: never)")
      ->capture_default_str()
      ->check(chiextract::cli::non_negative_number())
      ->type_name("SECONDS");
  app.add_flag("--norm", session.norm, "reduce as chiextract_norm, chi = (mu - background) / background "
               "(a run folder's own program is told from its tables)");
  app.add_option("--dir", dir, "where Save writes a raw file's preparation and run (default: the current directory)")
      ->type_name("DIR");
  auto* group = app.add_option_group("preparation", "for raw beamline files, as chiextract-prep takes them");
  group->add_option("--energy", session.prep.energy, "the energy column")->type_name("COL");
  auto* mu_opt = group->add_option("--mu", mu, "a column of mu as measured")->type_name("COL");
  auto* trans_opt = group->add_option("--trans", trans, "transmission: mu = ln(I0/I1)")
                        ->expected(2)->type_name("I0 I1");
  auto* fluo_opt = group->add_option("--fluo", fluo, "fluorescence: mu = IF/I0, IF may be a sum a+b+c")
                       ->expected(2)->type_name("IF I0");
  // Mu comes from one source only. CLI11 makes an exclusion work both ways, so these three calls
  // cover all three pairs.
  mu_opt->excludes(trans_opt)->excludes(fluo_opt);
  trans_opt->excludes(fluo_opt);
  auto* e0_opt = group->add_option("--e0", e0, "start from this edge energy (eV) instead of the one found")
                     ->type_name("EV");
  std::vector<double> pre, post;
  // A vector option may go on taking arguments past its two values; allow_extra_args(false) stops
  // it there. In "--pre -150 -30 a.xdi" the file is then left for PATH and not read as a third
  // number.
  auto* pre_opt = group->add_option("--pre", pre, "start from this pre-edge range, eV relative to E0")
                      ->expected(2)->allow_extra_args(false)->type_name("E1 E2");
  auto* post_opt = group->add_option("--post", post, "start from this post-edge range, eV relative to E0")
                       ->expected(2)->allow_extra_args(false)->type_name("E1 E2");
  group->add_flag("--raw", session.prep.raw, "mu as measured instead of normalised");
  group->add_option("--group", session.group, "of an Athena project: the group, its number (from 1) or label, "
                    "normalised as its owner normalised it")->type_name("N|LABEL");
  group->add_option("--units", session.prep.units, "the energy column's units, eV, keV or deg")
      ->type_name("UNITS");
  auto* d_opt = group->add_option("--dspacing", dspacing, "the monochromator's d spacing (Angstrom)")
                    ->type_name("D");
  group->add_option("--name", session.prep.name, "NAME of NAME.dat and NAME.prep.json")->type_name("NAME");

  try {
    chiextract::cli::parse_command_line(app, argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  // An option converts to true when it was on the command line, so these lines copy only what was
  // given and the rest keeps its unset state. Testing the value would not do: "--e0 0" and no --e0
  // both leave e0 at 0.
  if (*mu_opt) session.prep.mu = mu;
  if (*trans_opt) session.prep.trans = pair_of(trans);
  if (*fluo_opt) session.prep.fluo = pair_of(fluo);
  if (*e0_opt) session.prep.e0 = e0;
  if (*d_opt) session.prep.dspacing = dspacing;
  if (*pre_opt) session.prep.pre_edge = pair_of(pre);
  if (*post_opt) session.prep.post_edge = pair_of(post);
  // The single-group rule is checked after parsing and thrown as a Refusal, so "--group 2,5" ends
  // with status 1 through main, not with the 2 of a command line error.
  if (session.group == "all" || session.group.find(',') != std::string::npos)
    throw chiextract::Refusal("Error: --group " + session.group +
                              ": chiextract-tune takes one group of a project (its number or label); "
                              "chiextract-prep --group all prepares every one");
  // One directory serves both the run's files and the preparation's; it stays empty when --dir is
  // not given.
  session.output = dir;
  session.prep.dir = dir;

  std::vector<std::filesystem::path> given(paths.begin(), paths.end());
  // The items are found and the session built before anything is served, so a refusal thrown here
  // comes before an address is printed.
  tune::Session tuning(tune::find_items(given), session);
  // A new thread inherits the signal mask of the thread that starts it, so this has to come before
  // serve: blocking later would not reach threads already running.
  tune::block_stop_signals();
  // serve comes back only when the server has stopped, and says why. The callback gets the page's
  // address; it captures by reference, which holds because the locals live until serve returns.
  const tune::Stopped why =
      tune::serve(tuning, server, tune::new_token(), [&](const std::string& address) {
        // The address stands alone on standard output and the remarks go to standard error, so a
        // script can read the one line. std::endl flushes it at once; in a pipe it could otherwise
        // sit in the buffer while the server runs.
        std::cout << address << std::endl;
        std::cerr << "chiextract-tune: " << tuning.items().size()
                  << (tuning.items().size() == 1 ? " spectrum" : " spectra")
                  << "; Ctrl-C stops the server";
        // With --idle 0 the server does not stop by itself, so the clause is left out.
        if (server.idle_seconds > 0)
          std::cerr << ", as does closing the page for " << server.idle_seconds << " s";
        std::cerr << std::endl;
        // Comes after the printing, since the message of a failed start points to "the address
        // above".
        if (!no_open) open_in_browser(address);
      });
  // Only the idle stop is explained; any other reason ends without a message, and the status is 0
  // either way.
  if (why == tune::Stopped::idle)
    std::cerr << "chiextract-tune: stopped, no request from the page for " << server.idle_seconds
              << " s\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  results::read_results_in_child_first();  // before any thread: libhdf5 crashes on some damaged files
  try {
    return run(argc, argv);
  } catch (const chiextract::Refusal& e) {
    // Flushed first, so that output already printed comes before the message when both streams go
    // to the same place.
    std::cout.flush();
    std::cerr << "chiextract-tune: " << e.what() << '\n';
    return 1;
  }
}
